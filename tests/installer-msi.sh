#!/bin/sh
# The MSI recipe, examples/installers/velmor.wxs, with the fragment that its
# driver-files.sh lists (run as written, in the recipe's folder), built with
# wixl with defines of the test's own (name, version, manufacturer, upgrade
# code) and a package of three files, and run with msiexec under Wine:
#   - /i … /qn into a folder with blanks in its path, as Program Files has,
#     lays out the tool, its helpers and every package file and installs the
#     package from there: exit 0, the package staged, the entry as defined;
#   - a newer version with the same upgrade code replaces it, in the folder
#     the first one remembered: one entry, the new version;
#   - msiexec /x {ProductCode} /qn, as management tools run it, with no
#     folder given: exit 0, nothing left; also when the driver was removed
#     behind the product's back;
#   - a package that the library refuses: msiexec fails with 1603 (Wine 8's
#     msiexec gives 1627 for a failing custom action; accepted there alone)
#     and rolls back: no files, no entry, nothing staged.
# Usage: installer-msi.sh WINE WIXL VELMOR_EXE STAGED_EXE LIBRARY RECIPES
#   (with the test's Wine environment; RECIPES is examples/installers)
set -eu
wine=$1
wixl=$2
velmor_exe=$3
staged_exe=$4
library=$5
recipes=$6
. "$(dirname "$0")/installers.sh"

command -v "$wixl" >/dev/null || { echo "no $wixl: run tools/setup.sh test"; exit 1; }
command -v wixl-heat >/dev/null || { echo "no wixl-heat: run tools/setup.sh test"; exit 1; }

wine_version=$("$wine" --version)
# Wine 8's msiexec passes its standard handles on to a custom action, so its
# output holds the tool's lines. Wine 10 gives the action a console of its
# own, as Windows does, and the lines cannot be seen; there the staged copy
# alone shows what the tool did.
lines_shown=""
case $wine_version in
wine-8.*) lines_shown=1 ;;
esac
check_lines() {
    if [ -n "$lines_shown" ]; then
        check "$@"
    else
        printf 'not seen under %s: %s\n' "$wine_version" "$1"
    fi
}

# build NAME PRODUCT VERSION UPGRADE-CODE PACKAGE [refused]: the recipe's
# layout in $top/NAME (the tool, its helpers and the script beside it, the
# three-file package in driver/), its fragment listed and the MSI built
# into $top/NAME/velmor.msi.
build() {
    layout="$top/$1"
    mkdir -p "$layout"
    cp "$recipes/velmor.wxs" "$recipes/driver-files.sh" "$recipes/install-driver.cmd" "$layout/"
    cp "$velmor_exe" "$layout/Velmor.exe"
    cp "$staged_exe" "$layout/VelmorStaged.exe"
    cp "$library" "$layout/DIFXAPI.dll"
    make_package "$layout/driver" "$5" "${6:-}"
    (cd "$layout" && sh driver-files.sh &&
        "$wixl" -a x64 -D DriverDir=driver -D "DriverInf=$5.inf" -D "ProductName=$2" \
            -D "ProductVersion=$3" -D "Manufacturer=Velmor msi testers" -D "UpgradeCode=$4" \
            -o velmor.msi velmor.wxs driver-files.wxs) >"$layout/wixl.txt" 2>&1 ||
        { cat "$layout/wixl.txt"; echo "wixl could not build the recipe"; exit 1; }
}

# product_code NAME: the product code of the installed product of that name
# (its entry's key), or nothing.
product_code() {
    "$wine" reg query "$uninstall_key" </dev/null >"$top/keys.txt" 2>/dev/null || true
    for code in $(tr -d '\r' <"$top/keys.txt" | sed -n 's/.*\\\({[0-9A-Fa-f-]*}\)$/\1/p'); do
        if [ "$(entry_value "$code" DisplayName)" = "$1" ]; then
            echo "$code"
        fi
    done
}

# msiexec ARGUMENTS: msiexec on a command line as a user types it (a value
# with blanks as PROPERTY="value": passed as one argument instead, the whole
# argument arrives quoted, which Wine 10's msiexec refuses).
msiexec() {
    run_command_line "msiexec $1 /qn" "$top/msiexec.txt"
    got=$(cat "$top/msiexec.txt")
}

# The products, uninstalled before the test and after it, whatever an
# earlier run left.
products="Velmor msi test|Velmor msi refused"
remove_products() {
    old_ifs=$IFS
    IFS='|'
    for product in $products; do
        IFS=$old_ifs
        for code in $(product_code "$product"); do
            msiexec "/x $code"
        done
        IFS='|'
    done
    IFS=$old_ifs
}
remove_products
at_exit remove_products

upgrade_code=5D0C2A61-7E3B-4C19-9F42-0B8E6A7D3C15
build first "Velmor msi test" 2.5.1 "$upgrade_code" velmor-msi
build newer "Velmor msi test" 2.6.0 "$upgrade_code" velmor-msi
folder="$top/Program Files/Velmor msi test"
inf="$(windows_path "$folder")\\driver\\velmor-msi.inf"
clear_staged_copy "$inf"
installed_files() {
    check_files "$1" "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/VelmorStaged.exe" \
        "$folder/install-driver.cmd" "$folder/driver/velmor-msi.inf" \
        "$folder/driver/velmor-msi.cat" "$folder/driver/velmor-msi.dat"
}
check_msi_entry() {
    code=$(product_code "Velmor msi test")
    check "one entry for the product" 1 "$(printf '%s\n' "$code" | grep -c .)"
    check "entry: DisplayVersion" "$1" "$(entry_value "$code" DisplayVersion)"
    check "entry: Publisher" "Velmor msi testers" "$(entry_value "$code" Publisher)"
}
staged_lines=$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")

# install MSI [FOLDER]: under load Wine now and then fails to start a
# program, so an install that staged nothing is tried again, up to three
# times, each try reported and undone before the next.
install() {
    for try in 1 2 3; do
        msiexec "/i \"$(windows_path "$top/$1/velmor.msi")\"${2:+ INSTALLDIR=\"$(windows_path "$2")\"}"
        [ ! -e "$(staged_copy "$inf")" ] || break
        echo "try $try of msiexec /i: nothing was staged (status $status)"
        [ "$try" -eq 3 ] || remove_products
    done
}

install first "$folder"
check "msiexec /i exit status" 0 "$status"
check_lines "the install's lines" "$staged_lines" "$got"
installed_files present
library_installed "$inf"
check_msi_entry 2.5.1

# The newer version, with no folder given: the older one is uninstalled,
# and the newer one goes where it was.
install newer
check "newer version: exit status" 0 "$status"
check_lines "newer version: the older one's uninstall, then the install" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf." \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
installed_files present
library_installed "$inf"
check_msi_entry 2.6.0

msiexec "/x $(product_code "Velmor msi test")"
check "msiexec /x {ProductCode} exit status" 0 "$status"
check_lines "the uninstall's lines" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf.")" "$got"
check_gone "$folder"
library_uninstalled "$inf"
check "entries for the product" "" "$(product_code "Velmor msi test")"

# Its driver removed behind its back: the uninstall error line, no staged
# copy left, so the uninstall succeeds.
install newer "$folder"
check "again: msiexec /i exit status" 0 "$status"
rm "$(staged_copy "$inf")"
msiexec "/x $(product_code "Velmor msi test")"
check "already gone: msiexec /x exit status" 0 "$status"
check_lines "already gone: the uninstall's lines" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "ERROR: An error occurred while uninstalling driver package $inf" \
    "." \
    "INFO: No staged copy of the driver package is left: it counts as uninstalled.")" "$got"
check_gone "$folder"
check "already gone: entries for the product" "" "$(product_code "Velmor msi test")"

# ---- A package that the library refuses ------------------------------------
build refused "Velmor msi refused" 1.0.0 7A41E0C3-2B6D-4F58-8C97-1E3D5B9A0F26 velmor-msi-refused refused
folder="$top/Program Files/Velmor msi refused"
inf="$(windows_path "$folder")\\driver\\velmor-msi-refused.inf"
for try in 1 2 3; do
    msiexec "/i \"$(windows_path "$top/refused/velmor.msi")\" INSTALLDIR=\"$(windows_path "$folder")\""
    case $got in
    *"INFO: Attempting to "*) break ;;
    esac
    [ -z "$lines_shown" ] && break
    echo "try $try of msiexec /i: the tool did not run (status $status)"
done
# 1603 and 1627 in the low 8 bits that Wine hands Linux: 67 and 91.
case $status:$wine_version in
91:wine-*) echo "Wine's msiexec: 1627 for the failing custom action, where Windows gives 1603" ;;
*) check "refused package: msiexec exit status (1603)" 67 "$status" ;;
esac
check_lines "refused package: the install's lines" "$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "ERROR: An error occurred while installing driver package $inf. Error code - 0xE0000100.")" \
    "$got"
check_gone "$folder"
library_uninstalled "$inf"
check "refused package: entries" "" "$(product_code "Velmor msi refused")"

finish
