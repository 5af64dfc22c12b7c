#!/bin/sh
# Makes the arm64 Debian 13 root in which the ARM64 build's end-to-end test
# runs the pair under arm64 Wine (tests/arm64-end-to-end.sh): a fresh
# mmdebstrap root (--arch=arm64, apt and Wine) in build/arm64-root/root, from
# the Debian mirror that this machine's apt sources name, run through
# qemu-user-static and binfmt. Installs qemu-user-static, binfmt-support,
# mmdebstrap and arch-test on this machine where missing, and mounts
# binfmt_misc and enables qemu-aarch64 there where they are not. Needs root.
# Exits 77, with a message, where qemu cannot run arm64 programs here (a
# container without binfmt_misc, say).
#   tools/arm64-root.sh
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
folder="$top/build/arm64-root"
root="$folder/root"
log="$folder/mmdebstrap.log"

[ "$(id -u)" -eq 0 ] || { echo "tools/arm64-root.sh needs root" >&2; exit 1; }

missing=""
for package in qemu-user-static binfmt-support mmdebstrap arch-test; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
if [ -n "$missing" ]; then
    echo "Installing what the arm64 root needs…$missing" >&2
    apt-get -o DPkg::Lock::Timeout=600 update -q >&2
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
        install -y -q --no-install-recommends $missing >&2
fi

cannot_run() {
    echo "tools/arm64-root.sh: $*; qemu cannot run arm64 programs here" >&2
    exit 77
}
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || cannot_run "binfmt_misc cannot be mounted"
fi
if [ "$(head -n 1 "$binfmt/qemu-aarch64" 2>/dev/null)" != enabled ]; then
    update-binfmts --enable qemu-aarch64 >/dev/null 2>&1 || cannot_run "qemu-aarch64 cannot be enabled"
fi
arch-test arm64 >/dev/null 2>&1 || cannot_run "an arm64 program does not run"

. "$top/tools/debian-mirror.sh"
mirror=$(debian_mirror)

# Nothing may be mounted under the root when it is removed: rm would follow
# into /dev. --one-file-system is the second guard.
. "$top/tools/root-mounts.sh"
nothing_mounted || {
    echo "something is still mounted under $root; unmount it first" >&2
    exit 1
}
rm -rf --one-file-system "$root"
mkdir -p "$folder"
started=$(date +%s)
echo "Making the arm64 Debian 13 root with Wine in build/arm64-root (about 6 minutes; log: $log)…" >&2
if ! mmdebstrap --arch=arm64 --variant=apt --include=wine,wine64 trixie "$root" "$mirror" \
    >"$log" 2>&1; then
    echo "Failed: mmdebstrap; its output, from $log:" >&2
    tail -n 40 "$log" >&2
    exit 1
fi
echo "arm64 root: made in $(($(date +%s) - started)) s" >&2
