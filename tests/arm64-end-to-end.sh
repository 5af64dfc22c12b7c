#!/bin/sh
# The ARM64 pair end to end under arm64 Wine, in the arm64 Debian 13 root of
# tools/arm64-root.sh, which qemu-user-static runs through binfmt with
# QEMU_CPU=cortex-a72 (with qemu's default CPU, wineboot hangs). In a new
# Wine prefix of each run: the usage; an NTarm64 package for no present
# device, staged and removed; an NTarm64 package for a present root device,
# installed, its plain uninstall refused while the device is there, and done
# once the device is removed; and an NTamd64-only package, staged but
# installed on no device although its device is present.
# Needs root (chroot and mounts). Without the root, or where qemu cannot run
# through binfmt, it skips (77), or fails with VELMOR_ARM64_ROOT_REQUIRED=1.
#   arm64-end-to-end.sh <root> <Velmor.exe> <DIFXAPI.dll> <VelmorArm64Device.exe>
set -eu
root=$1 exe=$2 dll=$3 device=$4

skip() {
    if [ "${VELMOR_ARM64_ROOT_REQUIRED:-}" = 1 ]; then
        echo "FAIL: $*"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the arm64 root needs root (chroot and mounts)"
[ -x "$root/usr/lib/wine/wine64" ] || skip "no arm64 root with Wine in $root: run tools/arm64-root.sh"
[ "$(head -n 1 /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null)" = enabled ] ||
    skip "qemu-aarch64 is not enabled in binfmt_misc: run tools/arm64-root.sh"

work="$root/velmor-e2e"
. "$(dirname "$0")/../tools/root-mounts.sh"
trap unmount_all EXIT
trap 'exit 1' HUP INT TERM

nothing_mounted || {
    echo "FAIL: something is still mounted under $root"
    exit 1
}
rm -rf --one-file-system "$work"
mkdir -p "$work"
bind_mount proc sys dev dev/pts

inside() {
    chroot "$root" env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 QEMU_CPU=cortex-a72 \
        WINEPREFIX=/velmor-e2e/prefix WINEDEBUG=-all WINEDLLOVERRIDES=difxapi=n "$@" </dev/null
}

started=$(date +%s)
if ! inside /usr/lib/wine/wine64 wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "FAIL: wineboot in the arm64 root:"
    cat "$work/wineboot.log"
    exit 1
fi
inside /usr/lib/wine/wineserver -w
echo "arm64 Wine prefix made in $(($(date +%s) - started)) s"

drive="$work/prefix/drive_c"
mkdir -p "$drive/Velmor" "$drive/Drivers"
cp "$exe" "$dll" "$device" "$drive/Velmor/"

# Each package has bytes of its own: Wine stages identical INFs as one.
cat >"$drive/Drivers/arm64-nodevice.inf" <<'EOF'
[Version]
Signature = "$Windows NT$"
Class = System
ClassGuid = {4d36e97d-e325-11ce-bfc1-08002be10318}
Provider = %Provider%
DriverVer = 12/19/2026,1.1.0.1

[Manufacturer]
%Provider% = Models, NTarm64

[Models.NTarm64]
%Device% = Install, ROOT\VELMOR_ARM64_ABSENT

[Install.NT]

[Install.NT.Services]
AddService = , 2

[Strings]
Provider = "Velmor"
Device = "Velmor ARM64 device that is not there"
EOF
cat >"$drive/Drivers/arm64-device.inf" <<'EOF'
[Version]
Signature = "$Windows NT$"
Class = System
ClassGuid = {4d36e97d-e325-11ce-bfc1-08002be10318}
Provider = %Provider%
DriverVer = 12/19/2026,1.1.0.2

[Manufacturer]
%Provider% = Models, NTarm64

[Models.NTarm64]
%Device% = Install, ROOT\VELMOR_ARM64

[Install.NT]

[Install.NT.Services]
AddService = , 2

[Strings]
Provider = "Velmor"
Device = "Velmor ARM64 device"
EOF
cat >"$drive/Drivers/amd64-only.inf" <<'EOF'
[Version]
Signature = "$Windows NT$"
Class = System
ClassGuid = {4d36e97d-e325-11ce-bfc1-08002be10318}
Provider = %Provider%
DriverVer = 12/19/2026,1.1.0.3

[Manufacturer]
%Provider% = Models, NTamd64

[Models.NTamd64]
%Device% = Install, ROOT\VELMOR_AMD64_ONLY

[Install.NT]

[Install.NT.Services]
AddService = , 2

[Strings]
Provider = "Velmor"
Device = "Velmor x86-64 device"
EOF

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs the tool with the arguments and compares its output, byte for byte,
# with the lines (CR LF ends), followed by $after where that is set.
after=""
check() {
    name=$1 arguments=$2
    shift 2
    { printf '%s\r\n' "$@"; printf '%s' "$after"; } >"$work/$name.expected"
    after=""
    # shellcheck disable=SC2086
    inside /usr/lib/wine/wine64 'C:\Velmor\Velmor.exe' $arguments >"$work/$name.out" 2>"$work/$name.err" ||
        fail "$name: Velmor.exe exited with $?"
    if cmp -s "$work/$name.out" "$work/$name.expected"; then
        echo "ok: $name"
    else
        fail "$name: Velmor.exe $arguments printed:"
        cat "$work/$name.out"
        echo "in place of:"
        cat "$work/$name.expected"
    fi
}

device_helper() {
    inside /usr/lib/wine/wine64 'C:\Velmor\VelmorArm64Device.exe' "$@" >"$work/device.out" 2>&1 ||
        fail "VelmorArm64Device $*: $(cat "$work/device.out")"
}

staged() {
    [ -f "$work/prefix/drive_c/windows/inf/$1" ]
}

check usage "" \
    'USAGE: Velmor.exe <option> <full path to the inf file> <Application ID> <Product display name> <Product name> <Manufacturer name>' \
    '<option> can be one of the following -' \
    '/i - Install the driver' \
    '/u - Uninstall the driver'

package='C:\Drivers\arm64-nodevice.inf'
check nodevice-install "/i $package" \
    "INFO: Attempting to install the driver package $package." \
    "INFO: the driver package $package was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF."
staged arm64-nodevice.inf || fail "arm64-nodevice.inf was not staged"
check nodevice-uninstall "/u $package" \
    "INFO: Attempting to uninstall the driver package $package." \
    "SUCCESS: Uninstalled driver package $package."
staged arm64-nodevice.inf && fail "arm64-nodevice.inf is still staged after the uninstall"

package='C:\Drivers\arm64-device.inf'
device_helper add 'ROOT\VELMOR_ARM64'
check device-install "/i $package" \
    "INFO: Attempting to install the driver package $package." \
    "SUCCESS: installed driver package $package."
# The uninstall error line ends in a line feed and then its full stop.
after=.
check device-uninstall-refused "/u $package" \
    "INFO: Attempting to uninstall the driver package $package." \
    "ERROR: An error occurred while uninstalling driver package $package"
staged arm64-device.inf || fail "arm64-device.inf went with the refused uninstall"
device_helper remove 'ROOT\VELMOR_ARM64'
check device-uninstall "/u $package" \
    "INFO: Attempting to uninstall the driver package $package." \
    "SUCCESS: Uninstalled driver package $package."
staged arm64-device.inf && fail "arm64-device.inf is still staged after the uninstall"

package='C:\Drivers\amd64-only.inf'
device_helper add 'ROOT\VELMOR_AMD64_ONLY'
check amd64-only-install "/i $package" \
    "INFO: Attempting to install the driver package $package." \
    "INFO: the driver package $package was successfully staged on the machine." \
    "INFO: No device IDs found in INF '$package' for current platform."
staged amd64-only.inf || fail "amd64-only.inf was not staged"
check amd64-only-uninstall "/u $package" \
    "INFO: Attempting to uninstall the driver package $package." \
    "SUCCESS: Uninstalled driver package $package."
staged amd64-only.inf && fail "amd64-only.inf is still staged after the uninstall"
device_helper remove 'ROOT\VELMOR_AMD64_ONLY'

inside /usr/lib/wine/wineserver -k || true
echo "arm64 end to end: $(($(date +%s) - started)) s in all"
[ "$failures" -eq 0 ] || exit 1
