#!/bin/sh
# The MSI recipe, examples/installers/velmor.wxs, with the fragment that its
# driver-files.sh lists (run as written, in the recipe's folder), built with
# wixl with defines of the test's own and packages of three files, and run
# with msiexec /qn /l*v under Wine through a product's life. The tools' and
# the actions' lines are read from the installation's log.
#   - A product whose name and install folder hold & ^ % ! ( ) and "ö", on a
#     present root device: 1.0 installs onto the device; a refused 1.1 fails
#     and leaves 1.0 installed and on the device; repairs (/fa, and
#     REINSTALL=ALL REINSTALLMODE=vomus) run no driver action; 1.1 upgrades
#     over it with no folder given: its package first, then 1.0's removed,
#     the device on 1.1's staged copy, one entry; its uninstall is refused
#     while the device uses the package (the product stays), and with the
#     device removed leaves nothing but a file of the user's.
#   - An old package that a device still uses after the upgrade (the new
#     package matches no present device): the upgrade succeeds and says why
#     it stayed; the newer product's uninstall removes both, newest first.
#   - A product whose install folder was deleted by hand: its uninstall is
#     clean; its setup run again works and its uninstall then too.
#   - A restart that VelmorRestart.exe's place cannot tell: msiexec exits
#     3010 (with /norestart) and the log says it could not tell.
#   - Whether a package is staged, which the kept VelmorStaged.exe's place
#     cannot tell (no program, or an answer neither 0 nor 1): the uninstall
#     fails, keeps the product and its package and says why; with the tool
#     put back it leaves nothing.
#   - Two packages (the folder's INFs, by path without regard to case), one
#     on a present device: installed in order, removed last first; with the
#     second refused, nothing of the first is left and no product; and in an
#     upgrade whose first package was staged before it (the installed
#     version's very bytes), the first stays staged and the product stays;
#     in a first install whose first package was staged by hand before it,
#     that one stays staged, the product keeps nothing of it, and a newer
#     version's install and uninstall leave it; a failed rebuild of the
#     installed version (a package refused, or its copies not kept) keeps
#     that version's kept folder; an upgrade to a version that ships only
#     the second package installs and keeps only that one, though the older
#     version's files are still in the install folder, and removes the first;
#     with DriverInf naming one of the two, that one alone.
# Wine's msiexec gives 1627 for a failing custom action where Windows gives
# 1603: both count as the failure here.
# Usage: installer-msi.sh WINE WIXL VELMOR_EXE STAGED_EXE LIBRARY RECIPES
#                         MSI_DLL DEVICE_EXE RESTART_EXE
#   (with the test's Wine environment; RECIPES is examples/installers,
#   MSI_DLL the recipe's VelmorMsi.dll, DEVICE_EXE VelmorDevice.exe)
set -eu
wine=$1
wixl=$2
velmor_exe=$3
staged_exe=$4
library=$5
recipes=$6
msi_dll=$7
device_exe=$8
restart_exe=$9
. "$(dirname "$0")/installers.sh"

command -v "$wixl" >/dev/null || { echo "no $wixl: run tools/setup.sh test"; exit 1; }
command -v wixl-heat >/dev/null || { echo "no wixl-heat: run tools/setup.sh test"; exit 1; }

inf_folder="$WINEPREFIX/drive_c/windows/inf"
kept_root="$WINEPREFIX/drive_c/Program Files/Velmor Packages"
device_id='ROOT\VELMOR_MSI_DEVICE'

# layout NAME: the recipe, the tools and VelmorMsi.dll in $top/NAME; the
# caller puts the packages into $top/NAME/driver.
layout() {
    mkdir -p "$top/$1/driver"
    copy_shipped "$top/$1" "$library"
    cp "$recipes/velmor.wxs" "$recipes/driver-files.sh" "$top/$1/"
    cp "$msi_dll" "$top/$1/VelmorMsi.dll"
}

# device_package FOLDER NAME VERSION [refused]: a package for this test's
# device (its ID in the device's letter case, which Wine needs), with
# DriverVer VERSION, so that each version's bytes are its own.
device_package() {
    make_package "$1" "$2" "${4:-}"
    sed -i "s/VELMOR_TEST_DEVICE/VELMOR_MSI_DEVICE/; s/^DriverVer=.*/DriverVer=12\/18\/2026,$3\r/" \
        "$1/$2.inf"
}

# build NAME PRODUCT VERSION UPGRADE-CODE [DEFINE]: the fragment listed and
# the MSI built into $top/NAME/velmor.msi, with DEFINE (NAME=VALUE) given
# too. A product name with letters outside ASCII comes from a file of
# defines, as the recipe says (wixl refuses them on its command line).
build() {
    extra=${5:-}
    if printf '%s' "$2" | LC_ALL=C grep -q '[^ -~]'; then
        printf '<?xml version="1.0" encoding="utf-8"?>\n<Include>\n  <?define ProductName = "%s"?>\n</Include>\n' \
            "$2" >"$top/$1/product.wxi"
        set -- "$1" "Defines=product.wxi" "$3" "$4"
    else
        set -- "$1" "ProductName=$2" "$3" "$4"
    fi
    (cd "$top/$1" && sh driver-files.sh &&
        "$wixl" -a x64 -D DriverDir=driver -D "$2" -D "ProductVersion=$3" \
            -D "Manufacturer=Velmor msi testers" -D "UpgradeCode=$4" ${extra:+-D "$extra"} \
            -o velmor.msi velmor.wxs driver-files.wxs) >"$top/$1/wixl.txt" 2>&1 ||
        { cat "$top/$1/wixl.txt"; echo "wixl could not build the recipe"; exit 1; }
}

# msiexec ARGUMENTS: msiexec on a command line as a user types it (a value
# with blanks as PROPERTY="value"), silent, never restarting, with a log
# (as the recipe documents it); got is the tools'
# and the actions' lines from the log (which Wine writes in the ANSI code
# page, 1252 here), status its exit status.
#
# One of the recipe's actions failing without a line of its own (each of
# them says why it fails) did not run: under load Wine now and then cannot
# start the process that runs a DLL's actions. msiexec has then undone the
# run, so it runs again, each such try reported, three at most. (A failed
# action ends with "Return value 3" on Windows, "Return value 0" in Wine's
# log.)
msiexec() {
    for msiexec_try_ in 1 2 3; do
        rm -f "$top/msi.log"
        run_command_line "msiexec $1 /qn /norestart /l*v \"$(windows_path "$top/msi.log")\"" "$top/msiexec.txt"
        got=$(iconv -f CP1252 -t UTF-8 "$top/msi.log" 2>/dev/null | tr -d '\r' |
            grep -a -E '^(Velmor\.exe|VelmorStaged\.exe|VelmorRestart\.exe|VelmorMsi): ' || true)
        unran_=$(iconv -f CP1252 -t UTF-8 "$top/msi.log" 2>/dev/null | tr -d '\r' |
            grep -a -E '^Action ended [0-9:]*: (ListDriverInfs|InstallDrivers|UninstallDrivers|AskRestart)\. Return value [03]\.' |
            head -n 1 || true)
        [ "$status" -ne 0 ] && [ -z "$got" ] && [ -n "$unran_" ] || break
        echo "try $msiexec_try_ of msiexec $1: an action failed without a line of its own: $unran_"
    done
    # A failure without a line of the actions': what msiexec logged about
    # it, for whoever reads a failed run.
    if [ "$status" -ne 0 ] && [ -z "$got" ]; then
        iconv -f CP1252 -t UTF-8 "$top/msi.log" 2>/dev/null | tr -d '\r' |
            grep -a -i -B4 'return value 3\|error\|failed' | tail -n 16 | sed 's/^/  (msiexec) /' || true
    fi
}

# 1603 and 1627 in the low 8 bits that Wine hands Linux: 67 and 91.
check_failed() {
    case $status in
    67) check "$1 (1603)" 67 "$status" ;;
    *) check "$1 (1603, or Wine's 1627)" 91 "$status" ;;
    esac
}

# product_codes NAME: the product codes of the installed products of that
# name (their entries' keys). A reg that did not run (under load Wine now and
# then fails to start a program) is tried again, as entry_value does; a list
# or a name that could not be read gives "{reg did not run}", so that neither
# a check nor an msiexec /x goes on from a list that may lack a product.
product_codes() {
    for try in 1 2 3; do
        keys_status=0
        within 60 "reg query of the uninstall entries" "$wine" reg query "$uninstall_key" \
            </dev/null >"$top/keys.txt" 2>&1 || keys_status=$?
        [ "$keys_status" -ne 0 ] || break
        printf 'try %s of reg query of the uninstall entries: it did not run (status %s)\n' \
            "$try" "$keys_status" >&2
        sleep 1
    done
    if [ "$keys_status" -ne 0 ]; then
        echo "{reg did not run}"
        return 0
    fi
    for key in $(tr -d '\r' <"$top/keys.txt" | sed -n 's/.*\\\({[0-9A-Fa-f-]*}\)$/\1/p'); do
        display_name=$(entry_value "$key" DisplayName)
        if [ "$display_name" = "(reg export did not run)" ]; then
            echo "{reg did not run}"
        elif [ "$display_name" = "$1" ]; then
            echo "$key"
        fi
    done
}

# check_product NAME VERSION: one entry for the product, at VERSION.
check_product() {
    found=$(product_codes "$1")
    check "one entry for $1" 1 "$(printf '%s\n' "$found" | grep -c .)"
    check "entry of $1: DisplayVersion" "$2" "$(entry_value "$found" DisplayVersion)"
}

# staged_as INF: the staged copies (names in the INF folder) with the very
# bytes of INF, whatever their names (Wine gives a second INF of a name an
# oemNN.inf name).
staged_as() {
    for file in "$inf_folder"/*.inf "$inf_folder"/*.INF; do
        [ -f "$file" ] && cmp -s "$file" "$1" && basename "$file"
    done
    return 0
}
# clear_staged INF...: takes away staged copies of these bytes that an
# interrupted earlier run left.
clear_staged() {
    for inf in "$@"; do
        drop_copies_of "$inf"
        clear_store_named "${inf##*/}"
    done
}

# device_inf: the staged INF that the present device's driver was installed
# from (its driver key's InfPath), or nothing.
device_inf() {
    key=$(registry_string "System\\CurrentControlSet\\Enum\\$device" Driver)
    [ -n "$key" ] || return 0
    registry_string "System\\CurrentControlSet\\Control\\Class\\$key" InfPath
}
add_device() {
    "$wine" "$device_exe" add "$device_id" </dev/null >"$top/device.txt" 2>&1
    device=$(tr -d '\r' <"$top/device.txt")
}
remove_devices() {
    remove_root_devices "$device_exe" "$device_id"
}

# The products, their kept copies and the device, taken away before the test
# and after it, whatever an earlier run left.
names="Velmor msi & Söhne (100% ^!)|Velmor msi in use|Velmor msi gone|Velmor msi restart|Velmor msi two"
codes="5D0C2A61-7E3B-4C19-9F42-0B8E6A7D3C15 8C3A5E17-4D29-4B60-A1F8-2E7C9B5D3A46
7A41E0C3-2B6D-4F58-8C97-1E3D5B9A0F26 4B2D9E61-0F3A-4C87-9D15-6E8A2C4B7F30
3E8B1F47-6C2A-4D95-B0E3-9A7D5C1F2E84"
clean_up() {
    remove_devices
    old_ifs=$IFS
    IFS='|'
    for product_name in $names; do
        IFS=$old_ifs
        for key in $(product_codes "$product_name"); do
            msiexec "/x $key"
        done
        IFS='|'
    done
    IFS=$old_ifs
    for key in $codes; do
        rm -rf "$kept_root/{$key}"
    done
    rm -rf "$WINEPREFIX/drive_c/Program Files/${names%%|*}"
    rmdir "$kept_root" 2>/dev/null || true
    clear_test_packages
}
clean_up
at_exit clean_up
# Whether this Wine can remove a copy staged as oemN.inf, measured before
# any row stages one (the rows that uninstall such a copy ask it).
renamed_copies_stay "$velmor_exe" "$library" || true

# ---- A product's life on a present device -----------------------------------
name="Velmor msi & Söhne (100% ^!)"
code=5D0C2A61-7E3B-4C19-9F42-0B8E6A7D3C15
for version in 1.0 1.1; do
    layout "v$version"
    device_package "$top/v$version/driver" velmor-msi "$version.0.0"
    build "v$version" "$name" "$version.0" "$code"
done
layout refused
device_package "$top/refused/driver" velmor-msi 1.1.0.0 refused
build refused "$name" 1.1.0 "$code"
clear_staged "$top/v1.0/driver/velmor-msi.inf" "$top/v1.1/driver/velmor-msi.inf"
add_device
# Its default folder, in Program Files: a "%" on the test's command line
# would be expanded again by Wine's cmd.
folder="$WINEPREFIX/drive_c/Program Files/$name"
inf="C:\\Program Files\\$name\\driver\\velmor-msi.inf"
kept="$kept_root/{$code}"
kept_windows="C:\\Program Files\\Velmor Packages\\{$code}"

msiexec "/i \"$(windows_path "$top/v1.0/velmor.msi")\""
check "1.0: msiexec /i exit status (no restart needed)" 0 "$status"
check "1.0: no restart needed" \
    "VelmorRestart.exe: NO RESTART: no device installed from the driver package $inf needs a restart." \
    "$(printf '%s\n' "$got" | grep '^VelmorRestart\.exe: ')"
check "1.0: the install's lines" "$(printf '%s\n' \
    "Velmor.exe: INFO: Attempting to install the driver package $inf." \
    "Velmor.exe: SUCCESS: installed driver package $inf.")" \
    "$(printf '%s\n' "$got" | grep '^Velmor\.exe: ')"
v10_copy=$(staged_as "$top/v1.0/driver/velmor-msi.inf")
check "1.0: the device's driver is 1.0's staged copy" "$v10_copy" "$(device_inf)"
check_files present "$folder/Velmor.exe" "$folder/driver/velmor-msi.dat" \
    "$kept/1.0.0/Velmor.exe" "$kept/1.0.0/DIFXAPI.dll" "$kept/1.0.0/VelmorStaged.exe"
check "1.0: the kept INF has 1.0's bytes" yes \
    "$(cmp -s "$kept/1.0.0/driver/velmor-msi.inf" "$top/v1.0/driver/velmor-msi.inf" && echo yes)"
check_product "$name" 1.0.0

# A refused 1.1: the install fails and 1.0 stays as it was, working.
msiexec "/i \"$(windows_path "$top/refused/velmor.msi")\""
check_failed "refused 1.1: msiexec /i exit status"
check "refused 1.1: the first failure's line" \
    "Velmor.exe: ERROR: An error occurred while installing driver package $inf. Error code - 0xE0000100." \
    "$(printf '%s\n' "$got" | grep '^Velmor\.exe: ERROR')"
check_product "$name" 1.0.0
check "refused 1.1: the device is still on 1.0's copy" "$v10_copy" "$(device_inf)"
check_files absent "$kept/1.1.0"
check_files present "$kept/1.0.0/driver/velmor-msi.inf"

# Repairs run no driver action and leave the package as it was: /fa by the
# product code, as a user may start it; the same as a property pair (what
# /fa sets), since Wine 8's msiexec does not implement /f with a product
# code (it exits 1, having done nothing); and a repair from the MSI.
# Wine rewrites a package's .pnf whenever the package is installed, so its
# time shows whether the tool ran.
staged_times() {
    ls --full-time "$inf_folder/$v10_copy" "$inf_folder/${v10_copy%.*}.pnf" 2>&1
}
untouched=$(staged_times)
product=$(product_codes "$name")
for repair in "/fa $product" "/i $product REINSTALL=ALL REINSTALLMODE=a" \
    "/i \"$(windows_path "$top/v1.0/velmor.msi")\" REINSTALL=ALL REINSTALLMODE=vomus"; do
    msiexec "$repair"
    if [ "$repair" = "/fa $product" ] && [ "$status" -eq 1 ] && [ -z "$got" ]; then
        echo "Wine's msiexec did not run /fa with a product code (status 1)"
        continue
    fi
    check "repair $repair: exit status" 0 "$status"
    check "repair $repair: no driver action ran" "" "$got"
    check "repair $repair: the device is still on 1.0's copy" "$v10_copy" "$(device_inf)"
    check "repair $repair: 1.0's copy is still staged" "$v10_copy" \
        "$(staged_as "$top/v1.0/driver/velmor-msi.inf")"
    check "repair $repair: the staged copy is untouched" "$untouched" "$(staged_times)"
done

# A file of the user's in the install folder, which no step may take.
mkdir -p "$folder/driver/mine"
printf 'notes\r\n' >"$folder/driver/mine/notes.txt"

# 1.1 over 1.0, no folder given: 1.1's package first, then 1.0's removed from
# its kept copy; the device on 1.1's copy, one entry.
msiexec "/i \"$(windows_path "$top/v1.1/velmor.msi")\""
check "1.1: msiexec /i exit status" 0 "$status"
check "1.1: its package first, then 1.0's removed" "$(printf '%s\n' \
    "Velmor.exe: INFO: Attempting to install the driver package $inf." \
    "Velmor.exe: SUCCESS: installed driver package $inf." \
    "VelmorMsi: Removing the packages of version 1.0.0." \
    "Velmor.exe: INFO: Attempting to uninstall the driver package $kept_windows\\1.0.0\\driver\\velmor-msi.inf." \
    "Velmor.exe: SUCCESS: Uninstalled driver package $kept_windows\\1.0.0\\driver\\velmor-msi.inf.")" \
    "$(printf '%s\n' "$got" | grep -v '^VelmorRestart\.exe: ')"
v11_copy=$(staged_as "$top/v1.1/driver/velmor-msi.inf")
check "1.1: the device's driver is 1.1's staged copy" "${v11_copy:-none}" "$(device_inf)"
check "1.1: 1.0's copy is gone" "" "$(staged_as "$top/v1.0/driver/velmor-msi.inf")"
check_product "$name" 1.1.0
check_files absent "$kept/1.0.0"
check_files present "$kept/1.1.0/driver/velmor-msi.inf" "$folder/Velmor.exe" \
    "$folder/driver/velmor-msi.inf" "$folder/driver/mine/notes.txt"

# Its uninstall while the device uses the package: refused, the product stays.
msiexec "/x $(product_codes "$name")"
check_failed "device present: msiexec /x exit status"
check_product "$name" 1.1.0
check "device present: 1.1's copy is still staged" "$v11_copy" \
    "$(staged_as "$top/v1.1/driver/velmor-msi.inf")"
check_files present "$kept/1.1.0/driver/velmor-msi.inf" "$folder/Velmor.exe"

remove_devices
msiexec "/x $(product_codes "$name")"
if renamed_copies_stay "$velmor_exe" "$library"; then
    check_failed "device removed, 1.1's renamed copy kept by Wine: msiexec /x exit status"
    check_product "$name" 1.1.0
    drop_copies_of "$top/v1.1/driver/velmor-msi.inf"
    msiexec "/x $(product_codes "$name")"
fi
check "device removed: msiexec /x exit status" 0 "$status"
check "device removed: nothing staged" "" "$(staged_as "$top/v1.1/driver/velmor-msi.inf")"
check "device removed: entries" "" "$(product_codes "$name")"
check_files absent "$kept"
check "device removed: only the user's file is left" "./driver/mine/notes.txt" \
    "$(cd "$folder" && find . -type f)"

# ---- An old package still in use after the upgrade -------------------------
# 1.1's package matches no present device, so the device stays on 1.0's:
# the upgrade succeeds and says why 1.0's package stayed; the newer product
# keeps it, and its uninstall removes both, newest first.
name="Velmor msi in use"
code=8C3A5E17-4D29-4B60-A1F8-2E7C9B5D3A46
layout in-use-1.0
device_package "$top/in-use-1.0/driver" velmor-msi-in-use 1.0.0.0
build in-use-1.0 "$name" 1.0.0 "$code"
layout in-use-1.1
make_package "$top/in-use-1.1/driver" velmor-msi-in-use
build in-use-1.1 "$name" 1.1.0 "$code"
clear_staged "$top/in-use-1.0/driver/velmor-msi-in-use.inf" "$top/in-use-1.1/driver/velmor-msi-in-use.inf"
folder="$top/Program Files/$name"
kept="$kept_root/{$code}"
kept_windows="C:\\Program Files\\Velmor Packages\\{$code}"
add_device
msiexec "/i \"$(windows_path "$top/in-use-1.0/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "in use: 1.0: msiexec /i exit status" 0 "$status"
old_copy=$(staged_as "$top/in-use-1.0/driver/velmor-msi-in-use.inf")
check "in use: the device's driver is 1.0's copy" "${old_copy:-none}" "$(device_inf)"
msiexec "/i \"$(windows_path "$top/in-use-1.1/velmor.msi")\""
check "in use: 1.1: msiexec /i exit status" 0 "$status"
check "in use: 1.1: why 1.0's package stayed" "VelmorMsi: The driver package $kept_windows\\1.0.0\\driver\\velmor-msi-in-use.inf stays staged: a device may still use its driver (the platform's setup log, %SystemRoot%\\INF\\setupapi.dev.log, says why)." \
    "$(printf '%s\n' "$got" | grep 'stays staged')"
check "in use: 1.0's copy stays, on the device" "$old_copy" "$(device_inf)"
check_product "$name" 1.1.0
check_files present "$kept/1.0.0/driver/velmor-msi-in-use.inf" "$kept/1.1.0/driver/velmor-msi-in-use.inf"
remove_devices
msiexec "/x $(product_codes "$name")"
if renamed_copies_stay "$velmor_exe" "$library"; then
    check_failed "in use, 1.1's renamed copy kept by Wine: msiexec /x exit status"
    check_product "$name" 1.1.0
    drop_copies_of "$top/in-use-1.1/driver/velmor-msi-in-use.inf"
    refused_got=$got
    msiexec "/x $(product_codes "$name")"
    # The order of the attempts, over both runs.
    got="$refused_got
$got"
fi
check "in use: msiexec /x exit status" 0 "$status"
check "in use: removed newest first" "$(printf '%s\n' \
    "Velmor.exe: INFO: Attempting to uninstall the driver package $kept_windows\\1.1.0\\driver\\velmor-msi-in-use.inf." \
    "Velmor.exe: INFO: Attempting to uninstall the driver package $kept_windows\\1.0.0\\driver\\velmor-msi-in-use.inf.")" \
    "$(printf '%s\n' "$got" | grep 'Attempting')"
check "in use: nothing staged" "" "$(staged_as "$top/in-use-1.0/driver/velmor-msi-in-use.inf")$(
    staged_as "$top/in-use-1.1/driver/velmor-msi-in-use.inf")"
check "in use: entries" "" "$(product_codes "$name")"
check_files absent "$kept"
check_gone "$folder"

# ---- An install folder deleted by hand -------------------------------------
name="Velmor msi gone"
code=7A41E0C3-2B6D-4F58-8C97-1E3D5B9A0F26
layout gone
make_package "$top/gone/driver" velmor-msi-gone
build gone "$name" 2.0.0 "$code"
clear_staged "$top/gone/driver/velmor-msi-gone.inf"
folder="$top/Program Files/$name"
kept="$kept_root/{$code}"
install_gone() {
    msiexec "/i \"$(windows_path "$top/gone/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
}
until_attempted install_gone
check "gone: msiexec /i exit status" 0 "$status"
rm -rf "$folder"
msiexec "/x $(product_codes "$name")"
check "folder deleted: msiexec /x exit status" 0 "$status"
check "folder deleted: nothing staged" "" "$(staged_as "$top/gone/driver/velmor-msi-gone.inf")"
check "folder deleted: entries" "" "$(product_codes "$name")"
check_files absent "$kept" "$folder"

until_attempted install_gone
rm -rf "$folder"
msiexec "/i \"$(windows_path "$top/gone/velmor.msi")\""
check "folder deleted: setup again: exit status" 0 "$status"
check_product "$name" 2.0.0
msiexec "/x $(product_codes "$name")"
check "setup again: msiexec /x exit status" 0 "$status"
check "setup again: nothing staged" "" "$(staged_as "$top/gone/driver/velmor-msi-gone.inf")"
check "setup again: entries" "" "$(product_codes "$name")"
check_files absent "$kept" "$folder"

# A newer version's kept folder with no newer product registered (its
# install failed late) owns nothing: the uninstall removes its packages too.
until_attempted install_gone
cp -r "$kept/2.0.0" "$kept/9.0.0"
msiexec "/x $(product_codes "$name")"
check "newer kept folder, no newer product: msiexec /x exit status" 0 "$status"
check "newer kept folder, no newer product: nothing staged" "" \
    "$(staged_as "$top/gone/driver/velmor-msi-gone.inf")"
check "newer kept folder, no newer product: entries" "" "$(product_codes "$name")"
check_files absent "$kept"

# An upgrade whose package has the very bytes of the installed one: that is
# the new version's package, and stays staged; the older kept folder goes;
# the new version's uninstall removes the package.
layout gone-2.1
cp -r "$top/gone/driver/." "$top/gone-2.1/driver/"
build gone-2.1 "$name" 2.1.0 "$code"
until_attempted install_gone
msiexec "/i \"$(windows_path "$top/gone-2.1/velmor.msi")\""
check "the same package in 2.1: msiexec /i exit status" 0 "$status"
check "the same package in 2.1: still staged" yes \
    "$([ -n "$(staged_as "$top/gone/driver/velmor-msi-gone.inf")" ] && echo yes || echo no)"
check_product "$name" 2.1.0
check_files absent "$kept/2.0.0"
check_files present "$kept/2.1.0/driver/velmor-msi-gone.inf"
msiexec "/x $(product_codes "$name")"
check "the same package in 2.1: msiexec /x exit status" 0 "$status"
check "the same package in 2.1: nothing staged" "" "$(staged_as "$top/gone/driver/velmor-msi-gone.inf")"
check "the same package in 2.1: entries" "" "$(product_codes "$name")"
check_files absent "$kept"

# ---- A restart that cannot be told -----------------------------------------
# In place of VelmorRestart.exe, a program that answers neither 0 nor 3010
# (VelmorDevice.exe's usage, exit 2): the install succeeds, asks for a
# restart (3010 with /norestart) and logs that it could not tell.
name="Velmor msi restart"
code=4B2D9E61-0F3A-4C87-9D15-6E8A2C4B7F30
layout restart
cp "$device_exe" "$top/restart/VelmorRestart.exe"
make_package "$top/restart/driver" velmor-msi-restart
build restart "$name" 4.0.0 "$code"
clear_staged "$top/restart/driver/velmor-msi-restart.inf"
folder="$top/Program Files/$name"
msiexec "/i \"$(windows_path "$top/restart/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
# 3010 in the low 8 bits: 194.
check "cannot tell: msiexec /i exit status (3010)" 194 "$status"
check "cannot tell: logged" "VelmorMsi: Could not tell whether a device of $(windows_path "$folder")\\driver\\velmor-msi-restart.inf needs a restart; a restart is asked." \
    "$(printf '%s\n' "$got" | grep '^VelmorMsi: Could not tell')"
check_product "$name" 4.0.0

# ---- Whether a package is staged, not told ----------------------------------
# The kept VelmorStaged.exe replaced by a file that is no program, then by
# one that answers neither 0 nor 1 (VelmorDevice.exe's usage, exit 2): each
# uninstall fails, the product and its package stay, and the log says why;
# with the tool put back, the uninstall leaves nothing.
kept="$kept_root/{$code}"
kept_windows="C:\\Program Files\\Velmor Packages\\{$code}"
kept_inf="$kept_windows\\4.0.0\\driver\\velmor-msi-restart.inf"
printf 'not a program\r\n' >"$top/not-a-program.exe"
restart_copy=$(staged_as "$top/restart/driver/velmor-msi-restart.inf")
for stand_in in "$top/not-a-program.exe" "$device_exe"; do
    cp "$stand_in" "$kept/4.0.0/VelmorStaged.exe"
    what="staged not told (${stand_in##*/})"
    msiexec "/x $(product_codes "$name")"
    check_failed "$what: msiexec /x exit status"
    check "$what: why" "$(printf '%s\n' \
        "VelmorMsi: Could not tell whether the driver package $kept_inf is staged; it counts as not removed." \
        "VelmorMsi: A driver package stays staged: the product stays installed.")" \
        "$(printf '%s\n' "$got" | grep -E '^VelmorMsi: (Could not tell|A driver package)')"
    check_product "$name" 4.0.0
    check "$what: the package is still staged" "${restart_copy:-none}" \
        "$(staged_as "$top/restart/driver/velmor-msi-restart.inf")"
    check_files present "$kept/4.0.0/driver/velmor-msi-restart.inf" "$folder/Velmor.exe"
done
cp "$staged_exe" "$kept/4.0.0/VelmorStaged.exe"
msiexec "/x $(product_codes "$name")"
check "cannot tell: msiexec /x exit status" 0 "$status"
check "cannot tell: nothing staged" "" "$(staged_as "$top/restart/driver/velmor-msi-restart.inf")"
check "cannot tell: entries" "" "$(product_codes "$name")"
check_files absent "$kept"

# ---- Two packages -------------------------------------------------------------
name="Velmor msi two"
code=3E8B1F47-6C2A-4D95-B0E3-9A7D5C1F2E84
layout two
device_package "$top/two/driver/Alpha" velmor-msi-first 3.0.0.0
make_package "$top/two/driver/beta" velmor-msi-second
build two "$name" 3.0.0 "$code"
layout two-refused
device_package "$top/two-refused/driver/Alpha" velmor-msi-first 3.0.1.0
make_package "$top/two-refused/driver/beta" velmor-msi-second-refused refused
build two-refused "$name" 3.0.1 "$code"
clear_staged "$top/two/driver/Alpha/velmor-msi-first.inf" "$top/two/driver/beta/velmor-msi-second.inf" \
    "$top/two-refused/driver/Alpha/velmor-msi-first.inf"
folder="$top/Program Files/$name"
driver="$(windows_path "$folder")\\driver"
kept="$kept_root/{$code}"
kept_windows="C:\\Program Files\\Velmor Packages\\{$code}"
add_device

msiexec "/i \"$(windows_path "$top/two/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "two: msiexec /i exit status" 0 "$status"
check "two: installed by path" "$(printf '%s\n' \
    "Velmor.exe: INFO: Attempting to install the driver package $driver\\Alpha\\velmor-msi-first.inf." \
    "Velmor.exe: INFO: Attempting to install the driver package $driver\\beta\\velmor-msi-second.inf.")" \
    "$(printf '%s\n' "$got" | grep 'Attempting')"
first_copy=$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")
check "two: the device's driver is the first package's copy" "${first_copy:-none}" "$(device_inf)"
check "two: the second is staged" "velmor-msi-second.inf" \
    "$(staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
remove_devices
msiexec "/x $(product_codes "$name")"
check "two: msiexec /x exit status" 0 "$status"
check "two: removed last first" "$(printf '%s\n' \
    "Velmor.exe: INFO: Attempting to uninstall the driver package $kept_windows\\3.0.0\\driver\\beta\\velmor-msi-second.inf." \
    "Velmor.exe: INFO: Attempting to uninstall the driver package $kept_windows\\3.0.0\\driver\\Alpha\\velmor-msi-first.inf.")" \
    "$(printf '%s\n' "$got" | grep 'Attempting')"
check "two: nothing staged" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")$(
    staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "two: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"

# The second package refused: nothing of the first is left, and no product.
msiexec "/i \"$(windows_path "$top/two-refused/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check_failed "second refused: msiexec /i exit status"
check "second refused: the first failure's line" \
    "Velmor.exe: ERROR: An error occurred while installing driver package $driver\\beta\\velmor-msi-second-refused.inf. Error code - 0xE0000100." \
    "$(printf '%s\n' "$got" | grep '^Velmor\.exe: ERROR')"
check "second refused: nothing of the first staged" "" \
    "$(staged_as "$top/two-refused/driver/Alpha/velmor-msi-first.inf")"
check "second refused: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"

# An upgrade whose first package has the very bytes of the installed one's
# and whose second is refused: the first was staged before the upgrade, so
# its rollback leaves it staged and 3.0.0 stays installed and whole; 3.0.0's
# uninstall then removes both packages.
layout two-kept
cp -r "$top/two/driver/Alpha" "$top/two-kept/driver/"
cp -r "$top/two-refused/driver/beta" "$top/two-kept/driver/"
build two-kept "$name" 3.0.2 "$code"
msiexec "/i \"$(windows_path "$top/two/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "staged before: 3.0.0: msiexec /i exit status" 0 "$status"
first_copy=$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")
msiexec "/i \"$(windows_path "$top/two-kept/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check_failed "staged before: second refused: msiexec /i exit status"
check "staged before: second refused: the first is still staged" "${first_copy:-none}" \
    "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check "staged before: second refused: the second of 3.0.0 is still staged" "velmor-msi-second.inf" \
    "$(staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check_files absent "$kept/3.0.2"
check_product "$name" 3.0.0
msiexec "/x $(product_codes "$name")"
check "staged before: msiexec /x exit status" 0 "$status"
check "staged before: nothing staged" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")$(
    staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "staged before: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"

# A package staged by hand first (the release tool on a copy of 3.0.0's
# first package, as another product or an administrator would), then a
# first install of 3.0.2, whose first package has those very bytes and whose
# second is refused: the install fails and leaves the package staged, and
# 3.0.2's kept folder goes, so the product owns nothing of it; 3.0.3, which
# ships only 3.0.0's second package, then installs and removes no older
# version's package, and its uninstall leaves the hand-staged one too.
layout two-later
cp -r "$top/two/driver/beta" "$top/two-later/driver/"
build two-later "$name" 3.0.3 "$code"
copy_shipped "$top/by-hand" "$library"
cp -r "$top/two/driver/Alpha" "$top/by-hand/"
by_hand() {
    status=0
    within "$step_limit" "Velmor.exe $1 on the hand-staged package" "$wine" "$top/by-hand/Velmor.exe" \
        "$1" "$(windows_path "$top/by-hand")\\Alpha\\velmor-msi-first.inf" </dev/null \
        >"$top/by-hand.txt" 2>&1 || status=$?
    got=$(tr -d '\r' <"$top/by-hand.txt")
}
until_attempted by_hand /i
hand_copy=$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")
check "staged by hand: staged" yes "$([ -n "$hand_copy" ] && echo yes || echo no)"
msiexec "/i \"$(windows_path "$top/two-kept/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check_failed "staged by hand: 3.0.2, second refused: msiexec /i exit status"
check "staged by hand: 3.0.2 failed: still staged" "${hand_copy:-none}" \
    "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check "staged by hand: 3.0.2 failed: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"
msiexec "/i \"$(windows_path "$top/two-later/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "staged by hand: 3.0.3: msiexec /i exit status" 0 "$status"
check "staged by hand: 3.0.3: still staged" "${hand_copy:-none}" \
    "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check_product "$name" 3.0.3
msiexec "/x $(product_codes "$name")"
check "staged by hand: 3.0.3: msiexec /x exit status" 0 "$status"
check "staged by hand: 3.0.3 uninstalled: its package is gone" "" \
    "$(staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "staged by hand: 3.0.3 uninstalled: still staged" "${hand_copy:-none}" \
    "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check "staged by hand: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"
until_attempted by_hand /u
check "staged by hand: removed by hand" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"

# An upgrade that drops a package: 3.0.0 with both, then 3.0.3, which ships
# only the second. 3.0.0's files are still in the install folder while
# 3.0.3's action runs (the older product goes after InstallFinalize), yet
# 3.0.3 installs and keeps only its own package, and 3.0.0's first, on no
# device, is removed; 3.0.3's uninstall then leaves nothing.
msiexec "/i \"$(windows_path "$top/two/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "dropped: 3.0.0: msiexec /i exit status" 0 "$status"
msiexec "/i \"$(windows_path "$top/two-later/velmor.msi")\""
check "dropped: 3.0.3: msiexec /i exit status" 0 "$status"
check "dropped: 3.0.3 installs only its own package" \
    "Velmor.exe: INFO: Attempting to install the driver package $driver\\beta\\velmor-msi-second.inf." \
    "$(printf '%s\n' "$got" | grep 'Attempting to install')"
check "dropped: the first package is no longer staged" "" \
    "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check "dropped: the second is staged" "velmor-msi-second.inf" \
    "$(staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check_product "$name" 3.0.3
check_files absent "$kept/3.0.0" "$kept/3.0.3/driver/Alpha"
check_files present "$kept/3.0.3/driver/beta/velmor-msi-second.inf"
msiexec "/x $(product_codes "$name")"
check "dropped: msiexec /x exit status" 0 "$status"
check "dropped: nothing staged" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")$(
    staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "dropped: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"

# DriverInf naming the second of the two packages: that one alone is
# installed, kept and removed; the first is never staged.
layout two-one
cp -r "$top/two/driver/." "$top/two-one/driver/"
build two-one "$name" 3.0.4 "$code" 'DriverInf=beta\velmor-msi-second.inf'
msiexec "/i \"$(windows_path "$top/two-one/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "DriverInf: msiexec /i exit status" 0 "$status"
check "DriverInf: only its package" \
    "Velmor.exe: INFO: Attempting to install the driver package $driver\\beta\\velmor-msi-second.inf." \
    "$(printf '%s\n' "$got" | grep 'Attempting')"
check "DriverInf: the first is not staged" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")"
check_files absent "$kept/3.0.4/driver/Alpha"
msiexec "/x $(product_codes "$name")"
check "DriverInf: msiexec /x exit status" 0 "$status"
check "DriverInf: nothing staged" "" "$(staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "DriverInf: entries" "" "$(product_codes "$name")"
check_files absent "$kept"

# A rebuild of the installed 3.0.0 (a new product code, as wixl gives each
# build), whose one new package installs and whose second is refused, after
# 3.0.0's install folder was deleted by hand: the install fails and
# removes the new package again, but 3.0.0's kept folder was there before and
# stays, so 3.0.0's uninstall still removes its packages.
layout two-again
make_package "$top/two-again/driver/beta" velmor-msi-again
cp -r "$top/two-refused/driver/beta" "$top/two-again/driver/"
build two-again "$name" 3.0.0 "$code"
clear_staged "$top/two-again/driver/beta/velmor-msi-again.inf"
msiexec "/i \"$(windows_path "$top/two/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check "reinstalled: 3.0.0: msiexec /i exit status" 0 "$status"
rm -rf "$folder"
msiexec "/i \"$(windows_path "$top/two-again/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check_failed "reinstalled: rebuilt 3.0.0, second refused: msiexec /i exit status"
check "reinstalled: its new package is gone" "" "$(staged_as "$top/two-again/driver/beta/velmor-msi-again.inf")"
check_product "$name" 3.0.0
check_files present "$kept/3.0.0/driver/Alpha/velmor-msi-first.inf" "$kept/3.0.0/driver/beta/velmor-msi-second.inf"
# The same rebuild once more, with a folder in the way of its kept INF, so
# that keeping its copies fails: the install fails before it tries any
# package, and 3.0.0's kept folder still stays.
rm -f "$kept/3.0.0/driver/beta/velmor-msi-again.inf"
mkdir "$kept/3.0.0/driver/beta/velmor-msi-again.inf"
rm -rf "$folder"
msiexec "/i \"$(windows_path "$top/two-again/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
check_failed "reinstalled, its copies not kept: msiexec /i exit status"
check "reinstalled, its copies not kept: why, and no package tried" "VelmorMsi: Could not keep beta\\velmor-msi-again.inf in $kept_windows\\3.0.0\\: error" \
    "$(printf '%s\n' "$got" | grep -E '^VelmorMsi: Could not keep|Attempting' | sed 's/: error .*/: error/')"
check_product "$name" 3.0.0
check_files present "$kept/3.0.0/driver/Alpha/velmor-msi-first.inf" "$kept/3.0.0/driver/beta/velmor-msi-second.inf"
msiexec "/x $(product_codes "$name")"
check "reinstalled: msiexec /x exit status" 0 "$status"
check "reinstalled: nothing staged" "" "$(staged_as "$top/two/driver/Alpha/velmor-msi-first.inf")$(
    staged_as "$top/two/driver/beta/velmor-msi-second.inf")"
check "reinstalled: entries" "" "$(product_codes "$name")"
check_gone "$folder"
check_files absent "$kept"

finish
