#!/bin/sh
# The MSI recipe, examples/installers/velmor.wxs, built with wixl and run
# with msiexec under Wine: /i … /qn lays out the tool, its library and the
# package and installs the package from where it was installed; /x … /qn
# uninstalls the package before the files go. Both exit 0, and the library
# was called with the installed INF's path: once the MSI is built, the
# installed INF is the only file with the package's bytes, so a staged copy
# shows that the tool ran on it. The install folder has blanks in its path,
# as Program Files does.
# Usage: installer-msi.sh WINE WIXL VELMOR_EXE LIBRARY RECIPE INF
#   (with the test's Wine environment)
set -eu
wine=$1
wixl=$2
. "$(dirname "$0")/installers.sh"

command -v "$wixl" >/dev/null || { echo "no $wixl: run tools/setup.sh test"; exit 1; }

# The recipe's layout: the tool and its library beside it, the package in driver/.
mkdir -p "$top/msi/driver"
cp "$5" "$top/msi/velmor.wxs"
cp "$3" "$top/msi/Velmor.exe"
cp "$4" "$top/msi/DIFXAPI.dll"
copy_package "$6" "$top/msi/driver/velmor-msi.inf"
(cd "$top/msi" && "$wixl" -a x64 -D DriverInf=velmor-msi.inf -o velmor.msi velmor.wxs) ||
    { echo "wixl could not build the recipe"; exit 1; }
rm -r "$top/msi/driver"
msi=$(windows_path "$top/msi/velmor.msi")

# Wine 8's msiexec passes its standard handles on to an exe custom action, so
# its output holds the tool's lines. Wine 10 gives the tool a console of its
# own, as Windows does, and the lines cannot be seen; there the staged copy
# alone shows what the tool did.
lines_shown=""
case $("$wine" --version) in
wine-8.*) lines_shown=1 ;;
esac
check_lines() {
    if [ -n "$lines_shown" ]; then
        check "$@"
    else
        printf 'not seen under %s: %s\n' "$("$wine" --version)" "$1"
    fi
}

folder="$top/Program Files/Velmor msi test"
inf="$(windows_path "$folder")\\driver\\velmor-msi.inf"
clear_staged_copy "$inf"
installed_files() {
    check_files "$1" "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver/velmor-msi.inf"
}

# msiexec with the test's own install folder, on a command line as a user
# types it: a value with blanks as PROPERTY="value". Passed as one argument
# instead, the whole argument arrives quoted, which Wine 10's msiexec refuses
# (status 103: 1639, a bad command line, in 8 bits; nothing installed).
msiexec() {
    run_command_line "msiexec $1 \"$msi\" /qn INSTALLDIR=\"$(windows_path "$folder")\"" \
        "$top/msiexec.txt"
    got=$(cat "$top/msiexec.txt")
}
# A run cut off before its uninstall leaves its product registered in the
# prefix, under another product code (wixl makes one for every build) and
# with the same components, which would then stay on this run's uninstall:
# every product of the recipe's name is uninstalled first.
product=$(sed -n 's/.*<Product [^>]*Name="\([^"]*\)".*/\1/p' "$5")
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
for code in $("$wine" reg query "$uninstall_key" /s </dev/null 2>/dev/null | tr -d '\r' |
    awk -v name="$product" '/^HKEY_/ { key = $0 }
        $1 == "DisplayName" && $2 == "REG_SZ" && substr($0, index($0, "REG_SZ") + 10) == name {
            sub(/.*\\/, "", key); print key }'); do
    echo "uninstalling $code, left by an earlier run"
    run_command_line "msiexec /x $code /qn" "$top/leftover.txt"
done

# Under load Wine now and then fails to start a program: an install that
# staged nothing is tried again, up to three times, each try reported and
# undone before the next, so that every try starts from a prefix without the
# product.
for try in 1 2 3; do
    msiexec /i
    [ ! -e "$(staged_copy "$inf")" ] || break
    echo "try $try of msiexec /i: nothing was staged (status $status)"
    [ "$try" -eq 3 ] || msiexec /x
done
check "msiexec /i exit status" 0 "$status"
check_lines "the install's lines" "$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
installed_files present
library_installed "$inf"
# Whatever the checks find, the product does not stay installed in the prefix.
uninstalled=""
at_exit 'if [ -z "$uninstalled" ]; then msiexec /x; fi'

msiexec /x
[ "$status" -ne 0 ] || uninstalled=1
check "msiexec /x exit status" 0 "$status"
check_lines "the uninstall's lines" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf.")" "$got"
installed_files absent
library_uninstalled "$inf"

finish
