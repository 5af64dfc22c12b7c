#!/bin/sh
# The Inno Setup recipe, examples/installers/velmor.iss, built with ISCC with
# defines of the test's own and packages of three files, and run with
# /VERYSILENT /SUPPRESSMSGBOXES /LOG under Wine, a product's life at a time:
#   - with the release trio: installs into a folder whose path has blanks and
#     letters outside ASCII, stages the package, logs the tool's lines, keeps
#     the version's INF and tools and the uninstaller in Program Files\Velmor
#     Packages\<name>, and writes the entry; a newer version replaces it; the
#     quiet uninstall returns when all is gone (also when the driver was
#     removed behind the product's back, or the install folder deleted, after
#     which setup also works again), and refuses, keeping the product, where
#     the kept VelmorStaged.exe cannot tell whether the package is staged;
#   - on a present root device: 1.0 on the device; a refused 1.1 leaves 1.0
#     working; 1.1 over 1.0 moves the device to 1.1's copy and removes 1.0's;
#     with the device removed, 1.1's uninstall leaves nothing;
#   - two packages, one on a present device: both in, uninstalled last first,
#     the product kept while the device holds the first; with the second
#     refused, nothing of the first is left, unless an earlier version staged
#     it: then it stays, and so does that version;
#   - names and paths with & ^ % ! ( ) ' and letters outside ASCII work, and
#     names that cannot be a folder's or hold % or braces are refused by ISCC;
#   - a user's file under the install folder stays, on a failed setup and on
#     uninstall;
#   - with the stand-in for outcomes Wine cannot produce: installed and the
#     two other staged outcomes count as installed (status 0); an error line
#     fails the setup (status 7); an uninstall error while a copy with the
#     package's bytes is staged stops the uninstall, and the product stays.
# Usage: installer-inno.sh WINE ISCC XVFB_RUN VELMOR_EXE STAGED_EXE LIBRARY STANDIN RECIPE
#   (with the test's Wine environment; VelmorDevice.exe is beside STANDIN)
set -eu
wine=$1
iscc=$2
xvfb_run=$3
velmor_exe=$4
staged_exe=$5
library=$6
standin=$7
recipe=$8
device_exe="$(dirname "$standin")/VelmorDevice.exe"
restart_exe="$(dirname "$velmor_exe")/VelmorRestart.exe"

[ -f "$iscc" ] || { echo "no $iscc: run tools/setup.sh test"; exit 1; }
command -v "$xvfb_run" >/dev/null || { echo "no $xvfb_run: run tools/setup.sh test"; exit 1; }
# Setup and its uninstaller are 32-bit GUI programs, silent or not: they need
# Wine's 32-bit loader and an X server, one for the whole test.
if [ -z "${VELMOR_INNO_X_SERVER:-}" ]; then
    VELMOR_INNO_X_SERVER=1 exec "$xvfb_run" -a sh "$0" "$@"
fi
. "$(dirname "$0")/installers.sh"

# The shared prefix's desktop was started without an X server, and Wine
# gives it to every later program, whose windows then fail (Wine 8: "A call
# to an OS function failed"; Wine 10: "Invalid window handle"). So Setup and
# its uninstaller run in a prefix of their own, started with this test's X
# server and stopped with it.
export WINEPREFIX="$WINEPREFIX-inno"
prefix_script="$(dirname "$0")/../cmake/wine-prefix.sh"
within "$step_limit" "the start of the test's Wine prefix" sh "$prefix_script" start "$wine" ||
    { cat "$WINEPREFIX.log"; echo "the test's own Wine prefix did not start"; exit 1; }
at_exit 'sh "$prefix_script" stop "$wine"'

log="$top/setup.log"
program_files="$WINEPREFIX/drive_c/Program Files"
packages_root="$program_files/Velmor Packages"

# The products, and the devices of the test's own, gone before the test and
# after it, whatever an earlier run left in the test's prefix.
products="Velmor Inno test|Velmor Inno device|Velmor Inno cannot tell|Velmor Inno pair|Velmor Inno pair refused|\
Velmor Inno kept|O'Brien & Sons (Ü) ^!|Velmor Inno refused|Velmor Inno stand-in"
devices='ROOT\VELMOR_INNO_DEVICE ROOT\VELMOR_INNO_PAIR'
clean_prefix() {
    remove_products _is1
    clear_test_packages
    for device in $devices; do
        remove_root_devices "$device_exe" "$device"
    done
}
clean_prefix
at_exit clean_prefix
# Whether this Wine can remove a copy staged as oemN.inf, measured before
# any row stages one (the rows that uninstall such a copy ask it).
renamed_copies_stay "$velmor_exe" "$library" || true

# build NAME PRODUCT VERSION [LIBRARY [DEFINE…]]: the recipe's layout in
# $top/NAME (the tool, the library and VelmorStaged.exe in tool/, and the
# packages that the caller made in package/), built with the defines into
# $top/NAME/velmor-setup.exe. Sets status and iscc_output.
build() {
    build_name=$1
    build_product=$2
    build_version=$3
    shift 3
    # A tool that the caller put there first stays.
    copy_shipped "$top/$build_name/tool" "${1:-$library}" -n
    cp "$recipe" "$top/$build_name/velmor.iss"
    [ $# -eq 0 ] || shift
    iscc_output="$top/$build_name/iscc.txt"
    status=0
    (cd "$top/$build_name" && within "$step_limit" "ISCC building $build_name" "$wine" "$iscc" /Q \
        "/DAPP_NAME=$build_product" "/DAPP_VERSION=$build_version" "/DPUBLISHER=Velmor Inno testers" \
        /DVELMOR_DIR=tool /DDRIVER_DIR=package "$@" velmor.iss </dev/null >"$iscc_output" 2>&1) ||
        status=$?
}
# built: as build, and the build must succeed.
built() {
    build "$@"
    [ "$status" -eq 0 ] || { cat "$iscc_output"; echo "ISCC could not build $1"; exit 1; }
}

# device_package FOLDER NAME ID [DRIVERVER] [refused]: make_package's
# package for the present device ID (in the device's own letter case, which
# Wine needs), of that driver version.
device_package() {
    make_package "$1" "$2" "${5:-}"
    sed -i -e "s/ROOT\\\\VELMOR_TEST_DEVICE/$(printf '%s' "$3" | sed 's/\\/\\\\/g')/" \
        -e "s|^DriverVer=.*|DriverVer=${4:-12/18/2026,1.0.0.0}\r|" "$1/$2.inf"
}

# add_device ID: a present root device with that hardware ID; its instance
# ID in $instance.
add_device() {
    instance=$(within 60 "adding the device $1" "$wine" "$device_exe" add "$1" </dev/null |
        tr -d '\r')
    [ -n "$instance" ] || { echo "the device $1 could not be made"; exit 1; }
}
remove_device() {
    remove_root_devices "$device_exe" "$1"
}

# registry_value KEY NAME: a value of HKLM\KEY as reg query prints it.
registry_value() {
    within 60 "reg query $1" "$wine" reg query "HKLM\\$1" /v "$2" </dev/null 2>/dev/null |
        tr -d '\r' | sed -n "s/^ *$2 *REG_SZ *//p"
}
# device_inf: the staged INF that the device $instance was installed from.
device_inf() {
    driver=$(registry_value "System\\CurrentControlSet\\Enum\\$instance" Driver)
    [ -z "$driver" ] ||
        registry_value "System\\CurrentControlSet\\Control\\Class\\$driver" InfPath
}
# staged_name FILE: the name of the staged copy of the package FILE (a Linux
# path), as VelmorStaged.exe finds it by its bytes; "not staged" otherwise.
staged_name() {
    answer=$(within 60 "VelmorStaged.exe on $1" "$wine" "$staged_exe" "$(windows_path "$1")" \
        </dev/null | tr -d '\r') || true
    case $answer in
    "STAGED: "*) printf '%s' "${answer##*\\}" | tr 'A-Z' 'a-z' ;;
    *) printf 'not staged' ;;
    esac
}

# read_log: the tool's lines from Setup's or the uninstaller's log (the
# recipe logs each one after "Velmor.exe: ", behind the log's time stamp),
# with Setup's temporary folder as @SETUP@.
read_log() {
    got=$(sed -n 's/^[0-9-]* [0-9:.]*   Velmor\.exe: //p' "$log" 2>/dev/null |
        sed 's/[A-Z]:\\[^ ]*\\is-[0-9A-Z]*\.tmp\\velmor\\/@SETUP@\\/g' || true)
}
# logged TEXT: whether the log holds TEXT.
logged() {
    if grep -qF -- "$1" "$log" 2>/dev/null; then echo logged; else echo "not logged"; fi
}

# run PROGRAM [ARGUMENT…]: runs Setup silently with a log, as the recipe's
# silent line has it: never a restart of its own, 3010 when one is needed.
# A Setup that stopped before laying out anything (7) where Wine could not
# start one of the recipe's tools (the log says so) has undone what it did,
# so it runs again, each such try reported, three at most.
run() {
    for setup_try_ in 1 2 3; do
        rm -f "$log"
        status=0
        within "$step_limit" "Setup $1" "$wine" "$@" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART \
            /RESTARTEXITCODE=3010 \
            "/LOG=$(windows_path "$log")" </dev/null >"$top/run.txt" 2>&1 || status=$?
        [ "$status" -eq 7 ] && grep -q -a ' could not be started: ' "$log" 2>/dev/null || break
        echo "try $setup_try_ of Setup $1: $(grep -a -h ' could not be started: ' "$log" | tr -d '\r' | head -n 1)"
    done
    read_log
}

# quiet_uninstall PRODUCT: the entry's quiet uninstall command as it is,
# with a log. Where it failed because Wine could not start one of the
# recipe's tools (the log says so), it refused before removing anything
# more, so it runs again, each such try reported, three at most.
quiet_uninstall() {
    for uninstall_try_ in 1 2 3; do
        rm -f "$log"
        run_command_line "$(entry_value "$1_is1" QuietUninstallString) \"/LOG=$(windows_path "$log")\"" \
            "$top/run.txt"
        [ "$status" -ne 0 ] && grep -q -a ' could not be started: ' "$log" 2>/dev/null || break
        echo "try $uninstall_try_ of $1's uninstall: $(grep -a -h ' could not be started: ' "$log" | tr -d '\r' | head -n 1)"
    done
    read_log
    # Why an uninstall failed, for whoever reads a failed run.
    [ "$status" -eq 0 ] || grep -a -h 'VelmorStaged\|stays\|could not' "$log" 2>/dev/null |
        sed 's/^/  (the uninstall log) /' || true
}

# kept PRODUCT: what the product keeps in Program Files\Velmor Packages,
# the uninstaller left out.
kept() {
    [ ! -d "$packages_root/$1" ] ||
        (cd "$packages_root/$1" && find . -mindepth 1 ! -name 'unins[0-9]*' | sort | tr '\n' ' ' |
            sed 's/ $//')
}

# after_uninstall PRODUCT FOLDER: nothing of the product is left. The
# uninstaller's first phase, which the caller waits for, ends just before the
# second deletes the uninstaller itself and its folder (Inno Setup's own
# design); so everything else must be gone at once, those within 10 s.
after_uninstall() {
    check "$1: nothing kept" "" "$(kept "$1")"
    check_gone "$2"
    for wait in 1 2 3 4 5 6 7 8 9 10; do
        [ -e "$packages_root/$1" ] || break
        sleep 1
    done
    check_gone "$packages_root/$1"
    check_no_entry "$1_is1"
}

# check_installed FOLDER PRODUCT VERSION FILE…: the tools and the package's
# FILEs in the install folder, the tools and INFs kept for the version, and
# the entry's uninstaller beside them.
check_installed() {
    check_files present "$1/Velmor.exe" "$1/DIFXAPI.dll" "$1/VelmorStaged.exe" "$1/VelmorRestart.exe"
    installed=$1
    product=$2
    version=$3
    shift 3
    kept_files="./$version ./$version/DIFXAPI.dll ./$version/Velmor.exe ./$version/VelmorRestart.exe ./$version/VelmorStaged.exe ./$version/driver"
    for package_file in "$@"; do
        check_files present "$installed/driver/$package_file"
        case $package_file in
        */*.inf) kept_files="$kept_files ./$version/driver/${package_file%/*} ./$version/driver/$package_file" ;;
        *.inf) kept_files="$kept_files ./$version/driver/$package_file" ;;
        esac
    done
    # shellcheck disable=SC2086
    check "$product: what is kept" "$(printf '%s\n' $kept_files | sort | tr '\n' ' ' | sed 's/ $//')" \
        "$(kept "$product")"
    uninstaller=$(entry_value "${product}_is1" UninstallString | tr -d '"')
    check "$product: the entry's uninstaller is beside the kept copies" \
        "C:\\Program Files\\Velmor Packages\\$product" "${uninstaller%\\*}"
    check_files present "$packages_root/$product/${uninstaller##*\\}"
}

# ---- The release trio: install, upgrade, uninstall, and again ----------------
make_package "$top/release/package" velmor-inno
built release "Velmor Inno test" 2.5.1
folder="$top/Prüfung ä ü/Velmor Inno test"
target=$(windows_path "$folder")
clear_staged_copy 'C:\velmor-inno.inf'
staged_lines=$(tool_lines \
    'INFO: Attempting to install the driver package @SETUP@\driver\velmor-inno.inf.' \
    'INFO: the driver package @SETUP@\driver\velmor-inno.inf was successfully staged on the machine.' \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")
# Every try starts without the install folder.
install() {
    rm -rf "$folder"
    run "$top/release/velmor-setup.exe" "/DIR=$target"
}
until_attempted install
check "silent install's exit status" 0 "$status"
check "the install log" "$staged_lines" "$got"
check_installed "$folder" "Velmor Inno test" 2.5.1 velmor-inno.inf velmor-inno.cat velmor-inno.dat
check "staged" velmor-inno.inf "$(staged_name "$top/release/package/velmor-inno.inf")"
check_entry "Velmor Inno test_is1" "Velmor Inno test" 2.5.1 "Velmor Inno testers"

# A newer version with the same package, no folder given: the same folder,
# one entry, the new version kept alone, and the package still staged (the
# old version's bytes are the new one's, so removing them would remove it).
mkdir -p "$top/newer" && cp -r "$top/release/package" "$top/newer/"
built newer "Velmor Inno test" 2.6.0
run "$top/newer/velmor-setup.exe"
check "newer version: exit status" 0 "$status"
check_installed "$folder" "Velmor Inno test" 2.6.0 velmor-inno.inf velmor-inno.cat velmor-inno.dat
check "newer version: still staged" velmor-inno.inf \
    "$(staged_name "$top/release/package/velmor-inno.inf")"
check_entry "Velmor Inno test_is1" "Velmor Inno test" 2.6.0 "Velmor Inno testers"

kept_inf='C:\Program Files\Velmor Packages\Velmor Inno test\2.6.0\driver\velmor-inno.inf'
quiet_uninstall "Velmor Inno test"
check "quiet uninstall's exit status" 0 "$status"
check "the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $kept_inf." \
    "SUCCESS: Uninstalled driver package $kept_inf.")" "$got"
after_uninstall "Velmor Inno test" "$folder"
check "uninstalled" "not staged" "$(staged_name "$top/release/package/velmor-inno.inf")"

# Installed again, its driver then removed behind its back: the uninstall
# error line, no staged copy left, so the uninstall succeeds.
kept_inf='C:\Program Files\Velmor Packages\Velmor Inno test\2.5.1\driver\velmor-inno.inf'
until_attempted install
check "again: silent install's exit status" 0 "$status"
drop_copies_of "$top/release/package/velmor-inno.inf"
quiet_uninstall "Velmor Inno test"
check "already gone: quiet uninstall's exit status" 0 "$status"
check "already gone: the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $kept_inf." \
    "ERROR: An error occurred while uninstalling driver package $kept_inf" \
    ".")" "$got"
after_uninstall "Velmor Inno test" "$folder"

# Removed behind its back again, and the kept VelmorStaged.exe cannot tell (a
# file that is no program; a program that exits 2 for the package's path, as
# VelmorStaged.exe does when it cannot tell): the uninstall refuses, and the
# product and its entry stay; with the tool put back, it leaves nothing. Each
# row: its name, what replaces the tool, and the status that the log gives.
kept_staged="$packages_root/Velmor Inno test/2.5.1/VelmorStaged.exe"
while IFS='|' read -r row replacement said; do
    until_attempted install
    check "$row: silent install's exit status" 0 "$status"
    drop_copies_of "$top/release/package/velmor-inno.inf"
    case $replacement in
    text) printf 'No program.\r\n' >"$kept_staged" ;;
    device) cp "$device_exe" "$kept_staged" ;;
    esac
    until_attempted quiet_uninstall "Velmor Inno test"
    if [ "$status" -ne 0 ]; then found=failed; else found=succeeded; fi
    check "$row: quiet uninstall (status $status)" failed "$found"
    check "$row: why" logged "$(logged "velmor-inno.inf stays: VelmorStaged.exe could not tell whether it is still staged (status $said).")"
    check_installed "$folder" "Velmor Inno test" 2.5.1 velmor-inno.inf velmor-inno.cat velmor-inno.dat
    check_entry "Velmor Inno test_is1" "Velmor Inno test" 2.5.1 "Velmor Inno testers"
    # Put back where the uninstall kept it (else the checks above failed).
    [ ! -e "$kept_staged" ] || cp "$staged_exe" "$kept_staged"
    quiet_uninstall "Velmor Inno test"
    check "$row, the tool put back: quiet uninstall's exit status" 0 "$status"
    after_uninstall "Velmor Inno test" "$folder"
done <<'EOF'
kept VelmorStaged.exe no program|text|-1
kept VelmorStaged.exe exits 2|device|2
EOF

# Its install folder deleted by hand: setup run again puts it back; deleted
# again, the quiet uninstall still removes the package and the entry.
until_attempted install
rm -rf "$folder"
run "$top/newer/velmor-setup.exe"
check "install folder deleted: setup again: exit status" 0 "$status"
check_installed "$folder" "Velmor Inno test" 2.6.0 velmor-inno.inf velmor-inno.cat velmor-inno.dat
rm -rf "$folder"
quiet_uninstall "Velmor Inno test"
check "install folder deleted: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno test" "$folder"
check "install folder deleted: uninstalled" "not staged" \
    "$(staged_name "$top/release/package/velmor-inno.inf")"

# ---- Upgrades on a present device ----------------------------------------------
# 1.0 and 1.1 have one INF name, their own bytes and driver versions; the
# device takes 1.0's package, then 1.1's.
device='ROOT\VELMOR_INNO_DEVICE'
device_package "$top/up10/package" velmor-inno-up "$device" '12/18/2026,1.0.0.0'
device_package "$top/up11/package" velmor-inno-up "$device" '12/19/2026,1.1.0.0'
device_package "$top/up11-refused/package" velmor-inno-up "$device" '12/19/2026,1.1.0.0' refused
built up10 "Velmor Inno device" 1.0
built up11 "Velmor Inno device" 1.1
built up11-refused "Velmor Inno device" 1.1
folder="$program_files/Velmor Inno device"
add_device "$device"
run "$top/up10/velmor-setup.exe"
check "device, 1.0: exit status (no restart)" 0 "$status"
check "device, 1.0: no restart" logged "$(logged 'VelmorRestart.exe: NO RESTART: no device installed from the driver package')"
up10=$(staged_name "$top/up10/package/velmor-inno-up.inf")
check "device, 1.0: the device's driver is 1.0's staged copy" "$up10" \
    "$(device_inf | tr 'A-Z' 'a-z')"

run "$top/up11-refused/velmor-setup.exe"
check "device, refused 1.1: exit status" 7 "$status"
check "device, refused 1.1: why" logged "$(logged 'The driver package velmor-inno-up.inf could not be installed')"
check "device, refused 1.1: the device keeps 1.0's copy" "$up10" "$(device_inf | tr 'A-Z' 'a-z')"
check "device, refused 1.1: 1.0's files stay" 1.0.0.0 \
    "$(sed -n 's/^DriverVer=.*,\([0-9.]*\).*/\1/p' "$folder/driver/velmor-inno-up.inf" | tr -d '\r')"
check_installed "$folder" "Velmor Inno device" 1.0 velmor-inno-up.inf
check_entry "Velmor Inno device_is1" "Velmor Inno device" 1.0 "Velmor Inno testers"

run "$top/up11/velmor-setup.exe"
check "device, 1.1 over 1.0: exit status (no restart)" 0 "$status"
up11=$(staged_name "$top/up11/package/velmor-inno-up.inf")
check "device, 1.1 over 1.0: the device's driver is 1.1's staged copy" "$up11" \
    "$(device_inf | tr 'A-Z' 'a-z')"
check "device, 1.1 over 1.0: 1.0's staged copy" "not staged" \
    "$(staged_name "$top/up10/package/velmor-inno-up.inf")"
check_installed "$folder" "Velmor Inno device" 1.1 velmor-inno-up.inf
check_entry "Velmor Inno device_is1" "Velmor Inno device" 1.1 "Velmor Inno testers"

remove_device "$device"
quiet_uninstall "Velmor Inno device"
if renamed_copies_stay "$velmor_exe" "$library"; then
    check "device removed, 1.1's renamed copy kept by Wine: quiet uninstall fails" yes \
        "$([ "$status" -ne 0 ] && echo yes || echo no)"
    check_entry "Velmor Inno device_is1" "Velmor Inno device" 1.1 "Velmor Inno testers"
    drop_copies_of "$top/up11/package/velmor-inno-up.inf"
    quiet_uninstall "Velmor Inno device"
fi
check "device removed, 1.1: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno device" "$folder"
check "device removed, 1.1: uninstalled" "not staged" \
    "$(staged_name "$top/up11/package/velmor-inno-up.inf")"

# ---- Two packages, one of them on a present device ----------------------------
# velmor-inno-pair-first.inf (the device's) sorts before
# Wlan\velmor-inno-pair-second.inf without regard to case (and after it with).
device='ROOT\VELMOR_INNO_PAIR'
device_package "$top/pair/package" velmor-inno-pair-first "$device"
make_package "$top/pair/package/Wlan" velmor-inno-pair-second
built pair "Velmor Inno pair" 3.0
folder="$program_files/Velmor Inno pair"
add_device "$device"
run "$top/pair/velmor-setup.exe"
check "two packages: exit status" 0 "$status"
first=$(staged_name "$top/pair/package/velmor-inno-pair-first.inf")
check "two packages: the first on the device" "$first" "$(device_inf | tr 'A-Z' 'a-z')"
check "two packages: the second staged" velmor-inno-pair-second.inf \
    "$(staged_name "$top/pair/package/Wlan/velmor-inno-pair-second.inf")"
check_installed "$folder" "Velmor Inno pair" 3.0 velmor-inno-pair-first.inf Wlan/velmor-inno-pair-second.inf
check_entry "Velmor Inno pair_is1" "Velmor Inno pair" 3.0 "Velmor Inno testers"

# While the device holds the first, the uninstall removes the second (last
# first), keeps the first and fails; the product stays, to be run again.
quiet_uninstall "Velmor Inno pair"
if [ "$status" -ne 0 ]; then found=failed; else found=succeeded; fi
check "two packages, device present: quiet uninstall (status $status)" failed "$found"
check "two packages, device present: the second went first" "$(tool_lines \
    'INFO: Attempting to uninstall the driver package C:\Program Files\Velmor Packages\Velmor Inno pair\3.0\driver\Wlan\velmor-inno-pair-second.inf.' \
    'SUCCESS: Uninstalled driver package C:\Program Files\Velmor Packages\Velmor Inno pair\3.0\driver\Wlan\velmor-inno-pair-second.inf.' \
    'INFO: Attempting to uninstall the driver package C:\Program Files\Velmor Packages\Velmor Inno pair\3.0\driver\velmor-inno-pair-first.inf.' \
    'ERROR: An error occurred while uninstalling driver package C:\Program Files\Velmor Packages\Velmor Inno pair\3.0\driver\velmor-inno-pair-first.inf' \
    '.')" "$got"
check "two packages, device present: why" logged \
    "$(logged 'velmor-inno-pair-first.inf stays staged: devices may still use its driver.')"
check "two packages, device present: the first stays staged" "$first" \
    "$(staged_name "$top/pair/package/velmor-inno-pair-first.inf")"
check_entry "Velmor Inno pair_is1" "Velmor Inno pair" 3.0 "Velmor Inno testers"
remove_device "$device"
quiet_uninstall "Velmor Inno pair"
check "two packages, device removed: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno pair" "$folder"
check "two packages: the first uninstalled" "not staged" \
    "$(staged_name "$top/pair/package/velmor-inno-pair-first.inf")"

# The second refused: the first, staged by this run, goes again.
make_package "$top/pair-refused/package" velmor-inno-pair-refused-first
make_package "$top/pair-refused/package/Wlan" velmor-inno-pair-refused-second refused
built pair-refused "Velmor Inno pair refused" 3.0
folder="$program_files/Velmor Inno pair refused"
run "$top/pair-refused/velmor-setup.exe"
check "two packages, the second refused: exit status" 7 "$status"
check "two packages, the second refused: why" logged \
    "$(logged 'The driver package Wlan\velmor-inno-pair-refused-second.inf could not be installed')"
check "two packages, the second refused: the first" "not staged" \
    "$(staged_name "$top/pair-refused/package/velmor-inno-pair-refused-first.inf")"
after_uninstall "Velmor Inno pair refused" "$folder"

# The first staged by an earlier version (1.0, which has it alone), the
# second refused: the first stays staged, and 1.0 stays as it was.
make_package "$top/kept10/package" velmor-inno-kept-first
built kept10 "Velmor Inno kept" 1.0
mkdir -p "$top/kept20" && cp -r "$top/kept10/package" "$top/kept20/"
make_package "$top/kept20/package/Wlan" velmor-inno-kept-second refused
built kept20 "Velmor Inno kept" 2.0
folder="$program_files/Velmor Inno kept"
run "$top/kept10/velmor-setup.exe"
check "staged before, 1.0: exit status" 0 "$status"
run "$top/kept20/velmor-setup.exe"
check "staged before, 2.0 with the second refused: exit status" 7 "$status"
check "staged before, 2.0 with the second refused: why" logged \
    "$(logged 'The driver package Wlan\velmor-inno-kept-second.inf could not be installed')"
check "staged before, 2.0 with the second refused: the first stays staged" velmor-inno-kept-first.inf \
    "$(staged_name "$top/kept10/package/velmor-inno-kept-first.inf")"
check_installed "$folder" "Velmor Inno kept" 1.0 velmor-inno-kept-first.inf
check_entry "Velmor Inno kept_is1" "Velmor Inno kept" 1.0 "Velmor Inno testers"
quiet_uninstall "Velmor Inno kept"
check "staged before, 1.0: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno kept" "$folder"
check "staged before, 1.0: uninstalled" "not staged" \
    "$(staged_name "$top/kept10/package/velmor-inno-kept-first.inf")"

# ---- Names and paths ------------------------------------------------------------
# Characters that cmd and the recipe's code read as their own, in the name
# and in the install path: setup, entry and quiet uninstall work.
name="O'Brien & Sons (Ü) ^!"
make_package "$top/names/package" velmor-inno-names
built names "$name" 1.0
folder="$top/100% ^!(x) & ä/$name"
run "$top/names/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
check "name and path with & ^ % ! ( ) ' Ü: exit status" 0 "$status"
check_installed "$folder" "$name" 1.0 velmor-inno-names.inf
check_entry "${name}_is1" "$name" 1.0 "Velmor Inno testers"
quiet_uninstall "$name"
check "name and path with & ^ % ! ( ) ' Ü: quiet uninstall's exit status" 0 "$status"
after_uninstall "$name" "$folder"
check "name and path with & ^ % ! ( ) ' Ü: uninstalled" "not staged" \
    "$(staged_name "$top/names/package/velmor-inno-names.inf")"

# A restart helper that cannot tell (here a program that exits 2 for any
# such argument, as VelmorRestart.exe does when it cannot tell): the install
# counts, Setup asks for a restart, and the silent line gives 3010.
make_package "$top/cannot-tell/package" velmor-inno-cannot-tell
mkdir -p "$top/cannot-tell/tool"
cp "$device_exe" "$top/cannot-tell/tool/VelmorRestart.exe"
built cannot-tell "Velmor Inno cannot tell" 1.0
run "$top/cannot-tell/velmor-setup.exe"
# The shell sees the low 8 bits of a Windows exit status: 3010 as 194.
check "restart helper cannot tell: exit status" 194 "$status"
check "restart helper cannot tell: logged" logged \
    "$(logged 'Could not tell whether a device installed from velmor-inno-cannot-tell.inf needs a restart')"
quiet_uninstall "Velmor Inno cannot tell"
check "restart helper cannot tell: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno cannot tell" "$program_files/Velmor Inno cannot tell"

# Names and versions that cannot name a folder, or that cmd would expand in
# the uninstall command, are refused when the recipe is built.
while IFS='|' read -r row product version; do
    build "refused-name-$row" "$product" "$version"
    if [ "$status" -ne 0 ] && grep -q 'must be usable as a folder name' "$iscc_output"; then
        found=refused
    else
        found="built (status $status)"
    fi
    check "name '$product', version '$version'" refused "$found"
done <<'EOF'
percent|100% Driver|1.0
backslash|Velmor\Driver|1.0
braces|Velmor {app} Driver|1.0
trailing-dot|Velmor Driver.|1.0
version-slash|Velmor Driver|1/0
EOF

# ---- A user's files under the install folder ---------------------------------
# A refused package, in a folder that holds the user's files, also under
# driver\: setup changes nothing there.
make_package "$top/refused/package" velmor-inno-refused refused
built refused "Velmor Inno refused" 1.0.0
folder="$top/refused product"
mine() {
    rm -rf "$folder"
    mkdir -p "$folder/driver/mine"
    printf 'mine\r\n' >"$folder/notes.txt"
    printf 'mine\r\n' >"$folder/driver/mine/notes.txt"
}
mine_left() {
    check "$1: what is left" "./driver ./driver/mine ./driver/mine/notes.txt ./notes.txt" \
        "$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ' | sed 's/ $//')"
}
install() {
    mine
    run "$top/refused/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
}
until_attempted install
check "refused package: exit status" 7 "$status"
check "refused package: the log" "$(tool_lines \
    'INFO: Attempting to install the driver package @SETUP@\driver\velmor-inno-refused.inf.' \
    'ERROR: An error occurred while installing driver package @SETUP@\driver\velmor-inno-refused.inf. Error code - 0xE0000100.')" \
    "$got"
mine_left "refused package"
check "refused package: staged" "not staged" "$(staged_name "$top/refused/package/velmor-inno-refused.inf")"
after_uninstall "Velmor Inno refused" "$top/no such folder"

# Installed into such a folder and uninstalled: only Setup's files go.
mine
run "$top/names/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
check "a folder of the user's: exit status" 0 "$status"
quiet_uninstall "$name"
check "a folder of the user's: quiet uninstall's exit status" 0 "$status"
mine_left "a folder of the user's, uninstalled"
after_uninstall "$name" "$top/no such folder"

# ---- Outcomes from the stand-in's settings ----------------------------------
make_package "$top/standin/package" velmor-inno-standin
built standin "Velmor Inno stand-in" 1.0.0 "$standin"
# Each row: the install result the stand-in gives, Setup's exit status, and
# the outcome lines it logged after the attempt line ("|" between lines, and
# @INF@ for the package's path). A failed setup lays out nothing; each one
# that succeeds replaces the one before (one product name).
inf='@SETUP@\driver\velmor-inno-standin.inf'
while read -r result expected outcome; do
    folder="$top/standin $result"
    install() {
        rm -rf "$folder"
        run "$top/standin/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
    }
    export DIFX_STANDIN_INSTALL_RESULT="$result"
    until_attempted install
    unset DIFX_STANDIN_INSTALL_RESULT
    check "install with result $result: exit status" "$expected" "$status"
    lines=$(printf '%s' "$outcome" | sed "s|@INF@|$(printf '%s' "$inf" | sed 's/[\\&|]/\\&/g')|g")
    old_ifs=$IFS
    IFS='|'
    # shellcheck disable=SC2086
    expected_lines=$(tool_lines "INFO: Attempting to install the driver package $inf." $lines)
    IFS=$old_ifs
    check "install with result $result: the log" "$expected_lines" "$got"
    if [ "$expected" -eq 0 ]; then
        check_files present "$folder/Velmor.exe" "$folder/DIFXAPI.dll"
    else
        check_gone "$folder"
    fi
done <<'EOF'
0xE0000247 7 ERROR: An error occurred while installing driver package @INF@. Error code - 0xE0000247.
0x0 0 SUCCESS: installed driver package @INF@.
0x103 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: All devices found already have a better driver than what is contained in the specified inf file.
0xE0000301 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: No device IDs found in INF '@INF@' for current platform.
EOF

# The product that the last row installed: an uninstall error while a copy
# with the package's bytes is staged stops the uninstall, and the product
# stays; once the copy is gone, the same uninstall succeeds.
check_entry "Velmor Inno stand-in_is1" "Velmor Inno stand-in" 1.0.0 "Velmor Inno testers"
planted=$(staged_copy 'C:\velmor-inno-standin.inf')
cp "$top/standin/package/velmor-inno-standin.inf" "$planted"
at_exit 'rm -f "$planted"'
export DIFX_STANDIN_UNINSTALL_RESULT=0xE000023D
quiet_uninstall "Velmor Inno stand-in"
if [ "$status" -ne 0 ]; then found=failed; else found=succeeded; fi
check "still staged: quiet uninstall (status $status)" failed "$found"
check_files present "$folder/driver/velmor-inno-standin.inf"
check_entry "Velmor Inno stand-in_is1" "Velmor Inno stand-in" 1.0.0 "Velmor Inno testers"
rm "$planted"
quiet_uninstall "Velmor Inno stand-in"
unset DIFX_STANDIN_UNINSTALL_RESULT
check "staged copy gone: quiet uninstall's exit status" 0 "$status"
after_uninstall "Velmor Inno stand-in" "$folder"
# The last product gone, the folder of all kept copies goes too.
check_gone "$packages_root"

finish
