#!/bin/sh
# The MSI recipe, examples/installers/velmor.wxs, built with wixl and run
# with msiexec under Wine: /i … /qn lays out the tool, its library and the
# package and installs the package from where it was installed; /x … /qn
# uninstalls the package before the files go. Both exit 0, and the library
# was called with the installed INF's path. The install folder has blanks in
# its path, as Program Files does.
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
msi=$(windows_path "$top/msi/velmor.msi")

folder="$top/Program Files/Velmor msi test"
inf="$(windows_path "$folder")\\driver\\velmor-msi.inf"
installed_files() {
    check_files "$1" "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver/velmor-msi.inf"
}

# msiexec with the test's own install folder. A custom action inherits
# msiexec's standard handles under Wine, so its output holds the tool's lines.
msiexec() {
    status=0
    "$wine" msiexec "$1" "$msi" /qn "INSTALLDIR=$(windows_path "$folder")" \
        </dev/null >"$top/msiexec.txt" 2>"$top/msiexec.stderr" || status=$?
    got=$(cat "$top/msiexec.txt")
}
# A try that did not reach the tool is undone before the next one, so that
# every try starts from a prefix without the product.
tried=""
install() {
    if [ -n "$tried" ]; then msiexec /x; fi
    tried=1
    msiexec /i
}

until_attempted install
check "msiexec /i exit status" 0 "$status"
check "the install's lines" "$(tool_lines \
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
check "the uninstall's lines" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf.")" "$got"
installed_files absent
library_uninstalled "$inf"

finish
