#!/bin/sh
# Runs the README's two commands, tools/run.sh and tools/test.sh, as a new
# user would on Debian 13: in a fresh minimal root (debootstrap minbase, with
# git) in build/debian13/root, on a fresh clone of this repository's HEAD;
# then the ARM64 lane there as docs/arm64.md gives it: sh tools/setup.sh
# arm64 (Debian 13's pinned source packages), the mingw-arm64 build, its
# image checks and its release check. The end-to-end test under arm64 Wine
# needs an arm64 root of its own and runs on the host (.ci/run) alone.
# The packages of the base system are cached in build/debian13 as a tarball
# named by release and date, so a root made again the same day downloads
# nothing for its base. The root's apt takes the Debian mirror that this
# machine's apt sources name. Needs root and debootstrap. Each part's time
# is printed as it ends; the root is removed again once both commands passed.
#   tools/debian13.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
release=trixie
folder="$top/build/debian13"
root="$folder/root"
tarball="$folder/$release-minbase-$(date -u +%Y%m%d).tar.gz"

[ "$(id -u)" -eq 0 ] || { echo "tools/debian13.sh needs root" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "tools/debian13.sh needs debootstrap" >&2; exit 1; }

. "$top/tools/debian-mirror.sh"
mirror=$(debian_mirror)

started=$(date +%s)
took() {
    echo "Debian 13: $1 took $(($(date +%s) - started)) s" >&2
    started=$(date +%s)
}

. "$top/tools/root-mounts.sh"
trap unmount_all EXIT
trap 'exit 1' HUP INT TERM

# Nothing may be mounted under the root when it is removed: rm would follow
# into /dev. --one-file-system is the second guard.
nothing_mounted || {
    echo "something is still mounted under $root; unmount it first" >&2
    exit 1
}
rm -rf --one-file-system "$root"
mkdir -p "$folder"

if [ ! -f "$tarball" ]; then
    echo "Downloading the $release base system from $mirror…" >&2
    rm -f "$folder/$release"-minbase-*.tar.gz
    debootstrap --variant=minbase --include=git,ca-certificates \
        --make-tarball="$tarball.part" "$release" "$folder/tarball-work" "$mirror" >&2
    rm -rf --one-file-system "$folder/tarball-work"
    mv "$tarball.part" "$tarball"
    took "downloading the base system"
fi
echo "Making a $release root in $root…" >&2
debootstrap --variant=minbase --include=git,ca-certificates \
    --unpack-tarball="$tarball" "$release" "$root" "$mirror" >&2

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb ${mirror%/debian}/debian-security $release-security main
EOF
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The machine's own trust and npm settings, as its apt sources: a network
# that reaches the registries through a certificate of its own needs them
# inside the root too.
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    chroot "$root" update-ca-certificates >/dev/null 2>&1
fi
[ ! -f /etc/npmrc ] || cp /etc/npmrc "$root/etc/npmrc"
bind_mount proc sys dev dev/pts dev/shm

# A fresh clone of HEAD, made by the root's own git from a bundle.
git bundle create "$root/velmor.bundle" HEAD 2>/dev/null
inside() {
    chroot "$root" env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
        CI="${CI:-}" TERM=dumb sh -c "$1"
}
inside 'git clone --quiet /velmor.bundle /root/velmor 2>/dev/null'
took "making the root and the clone"

echo "Debian 13: tools/run.sh /i 'C:\\Drivers\\sample.inf'" >&2
inside "cd /root/velmor && tools/run.sh /i 'C:\\Drivers\\sample.inf'" </dev/null >"$folder/run.out"
expected=$(printf '%s\r\n' \
    'INFO: Attempting to install the driver package C:\Drivers\sample.inf.' \
    'INFO: the driver package C:\Drivers\sample.inf was successfully staged on the machine.' \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")
if [ "$(cat "$folder/run.out")" != "$expected" ]; then
    echo "Debian 13: tools/run.sh printed, in place of the three lines:" >&2
    cat "$folder/run.out" >&2
    exit 1
fi
took "tools/run.sh, with its set-up"

echo "Debian 13: tools/test.sh" >&2
inside "cd /root/velmor && tools/test.sh" </dev/null
took "tools/test.sh, with its set-up"

# The ARM64 lane. A source package that cannot be had stops the set-up with
# its own message; this line says which part it stopped.
echo "Debian 13: the ARM64 lane (sh tools/setup.sh arm64, build, image checks, release check)" >&2
inside 'cd /root/velmor && sh tools/setup.sh arm64 &&
    cmake --preset mingw-arm64 >&2 && cmake --build --preset mingw-arm64 >&2 &&
    ctest --preset mingw-arm64 -R Arm64Image && sh tools/check-release.sh mingw-arm64' </dev/null || {
    echo "Debian 13: the ARM64 lane failed (its set-up, build, image checks or release check; see above)" >&2
    exit 1
}
took "the ARM64 lane, with its set-up"
unmount_all
rm -rf --one-file-system "$root"
echo "Debian 13: both commands and the ARM64 lane passed" >&2
