#!/bin/sh
# The NSIS recipe, examples/installers/velmor.nsi, built with makensis with
# defines of the test's own (name, version, publisher, the tool's and the
# package's folders) and a package of three files, run silently under Wine:
#   - with the release trio: /S installs into a folder whose path has blanks
#     and letters that the OEM code page holds (ä, ü); the log holds the
#     tool's own lines, byte for byte; every package file is installed, the
#     package staged, and the entry shows what was defined. A newer version
#     of the product replaces it (one entry, the new version); a second
#     product is a second entry, which the first one's uninstall leaves
#     alone. Each entry's quiet uninstall command, run as a management tool
#     runs it, returns when all is gone: files, staged copy and entry;
#     also when the driver was removed behind the product's back;
#   - a package that the library refuses fails the install (status 2) and
#     leaves nothing;
#   - with the stand-in for outcomes Wine cannot produce: a full install
#     counts as installed (status 0), an error line fails the install
#     (status 2); an uninstall error while a staged copy is left fails the
#     uninstall (status 2) and keeps the product, which goes once the copy
#     has gone.
# Usage: installer-nsis.sh WINE MAKENSIS VELMOR_EXE STAGED_EXE LIBRARY STANDIN RECIPE
#   (with the test's Wine environment)
set -eu
wine=$1
makensis=$2
velmor_exe=$3
staged_exe=$4
recipe=$7
. "$(dirname "$0")/installers.sh"

command -v "$makensis" >/dev/null || { echo "no $makensis: run tools/setup.sh test"; exit 1; }
log="$top/install.log"

# The products' entries, gone before the test and after it, whatever an
# earlier run left.
products="Velmor NSIS test|Velmor NSIS other|Velmor NSIS refused|Velmor NSIS stand-in"
remove_entries() {
    old_ifs=$IFS
    IFS='|'
    for product in $products; do
        "$wine" reg delete "$uninstall_key\\$product" /f </dev/null >/dev/null 2>&1 || true
    done
    IFS=$old_ifs
}
remove_entries
at_exit remove_entries

# build NAME LIBRARY PRODUCT VERSION PACKAGE [refused]: the recipe's layout
# in $top/NAME (the tool, the library and VelmorStaged.exe in tool/, the
# three-file package PACKAGE in package/), built with the defines into
# $top/NAME/velmor-setup.exe, logging to $log.
build() {
    mkdir -p "$top/$1/tool"
    cp "$recipe" "$top/$1/velmor.nsi"
    cp "$velmor_exe" "$top/$1/tool/Velmor.exe"
    cp "$staged_exe" "$top/$1/tool/VelmorStaged.exe"
    cp "$2" "$top/$1/tool/DIFXAPI.dll"
    make_package "$top/$1/package" "$5" "${6:-}"
    makensis_output="$top/$1/makensis.txt"
    "$makensis" -V2 "-DPRODUCT_NAME=$3" "-DPRODUCT_VERSION=$4" "-DPUBLISHER=Velmor NSIS testers" \
        -DVELMOR_DIR=tool -DDRIVER_DIR=package "-DDRIVER_INF=$5.inf" \
        "-DLOG_FILE=$(windows_path "$log")" "$top/$1/velmor.nsi" >"$makensis_output" 2>&1 ||
        { cat "$makensis_output"; echo "makensis could not build the recipe"; exit 1; }
}

# run COMMAND-LINE: runs an installer or uninstaller and reads what it logged.
run() {
    rm -f "$log"
    run_command_line "$1" "$top/run.txt"
    got=$(iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null || true)
}

# check_installed FOLDER PACKAGE: what an install lays out there.
check_installed() {
    check_files present "$1/Velmor.exe" "$1/DIFXAPI.dll" "$1/VelmorStaged.exe" "$1/uninstall.exe" \
        "$1/driver/$2.inf" "$1/driver/$2.cat" "$1/driver/$2.dat"
}

# quiet_uninstall PRODUCT: runs the entry's quiet uninstall command as it is.
quiet_uninstall() {
    run "$(entry_value "$1" QuietUninstallString)"
}

# ---- The release trio ------------------------------------------------------
build release "$5" "Velmor NSIS test" 2.5.1 velmor-nsis
folder="$top/Prüfung ä ü/Velmor NSIS test"
target=$(windows_path "$folder")
inf="$target\\driver\\velmor-nsis.inf"
clear_staged_copy "$inf"
# Every try starts without the install folder.
install() {
    rm -rf "$folder"
    run "\"$(windows_path "$top/release/velmor-setup.exe")\" /S /D=$target"
}
until_attempted install
check "silent install's exit status" 0 "$status"
check "the install log" "$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
check_installed "$folder" velmor-nsis
library_installed "$inf"
check_entry "Velmor NSIS test" "Velmor NSIS test" 2.5.1 "Velmor NSIS testers"

# A newer version of the product, installed over it: the older one is
# uninstalled first, and one entry shows the new version.
build newer "$5" "Velmor NSIS test" 2.6.0 velmor-nsis
run "\"$(windows_path "$top/newer/velmor-setup.exe")\" /S /D=$target"
check "newer version's exit status" 0 "$status"
check "newer version: the older one's uninstall, then the install" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf." \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
check_entry "Velmor NSIS test" "Velmor NSIS test" 2.6.0 "Velmor NSIS testers"
library_installed "$inf"

# A second product from the same recipe: an entry and a folder of its own.
build other "$5" "Velmor NSIS other" 1.0.0 velmor-nsis-other
other_folder="$top/other product"
other_inf="$(windows_path "$other_folder")\\driver\\velmor-nsis-other.inf"
run "\"$(windows_path "$top/other/velmor-setup.exe")\" /S /D=$(windows_path "$other_folder")"
check "second product's exit status" 0 "$status"
check_installed "$other_folder" velmor-nsis-other
check_entry "Velmor NSIS other" "Velmor NSIS other" 1.0.0 "Velmor NSIS testers"

# The first product's quiet uninstall: done when it returns.
quiet_uninstall "Velmor NSIS test"
check "quiet uninstall's exit status" 0 "$status"
check "the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf.")" "$got"
check_gone "$folder"
library_uninstalled "$inf"
check_no_entry "Velmor NSIS test"
# The second product is as it was.
check_entry "Velmor NSIS other" "Velmor NSIS other" 1.0.0 "Velmor NSIS testers"
library_installed "$other_inf"

# Its driver removed behind its back: the uninstall error line, no staged
# copy left, so the uninstall succeeds.
rm "$(staged_copy "$other_inf")"
quiet_uninstall "Velmor NSIS other"
check "already gone: quiet uninstall's exit status" 0 "$status"
# The tool's output ends with a lone full stop; the recipe's verdict follows.
check "already gone: the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $other_inf." \
    "ERROR: An error occurred while uninstalling driver package $other_inf" \
    "." \
    "INFO: No staged copy of the driver package is left: it counts as uninstalled.")" "$got"
check_gone "$other_folder"
check_no_entry "Velmor NSIS other"

# ---- A package that the library refuses ------------------------------------
build refused "$5" "Velmor NSIS refused" 1.0.0 velmor-nsis-refused refused
refused_folder="$top/refused product"
refused_inf="$(windows_path "$refused_folder")\\driver\\velmor-nsis-refused.inf"
install() {
    rm -rf "$refused_folder"
    run "\"$(windows_path "$top/refused/velmor-setup.exe")\" /S /D=$(windows_path "$refused_folder")"
}
until_attempted install
check "refused package: exit status" 2 "$status"
check "refused package: the log" "$(tool_lines \
    "INFO: Attempting to install the driver package $refused_inf." \
    "ERROR: An error occurred while installing driver package $refused_inf. Error code - 0xE0000100.")" \
    "$got"
check_gone "$refused_folder"
library_uninstalled "$refused_inf"
check_no_entry "Velmor NSIS refused"

# ---- Outcomes from the stand-in's settings ----------------------------------
build standin "$6" "Velmor NSIS stand-in" 1.0.0 velmor-nsis-standin
# Each row: the install result the stand-in gives, the installer's exit
# status, and the outcome line it logged. A failed install takes its files
# away again.
while read -r result expected outcome; do
    folder="$top/standin $result"
    target=$(windows_path "$folder")
    inf="$target\\driver\\velmor-nsis-standin.inf"
    case $outcome in
    SUCCESS) line="SUCCESS: installed driver package $inf." ;;
    ERROR) line="ERROR: An error occurred while installing driver package $inf. Error code - $result." ;;
    esac
    install() {
        rm -rf "$folder"
        run "\"$(windows_path "$top/standin/velmor-setup.exe")\" /S /D=$target"
    }
    export DIFX_STANDIN_INSTALL_RESULT="$result"
    until_attempted install
    unset DIFX_STANDIN_INSTALL_RESULT
    check "install with result $result: exit status" "$expected" "$status"
    check "install with result $result: the log" "$(tool_lines \
        "INFO: Attempting to install the driver package $inf." "$line")" "$got"
    if [ "$expected" -ne 0 ]; then
        check_files absent "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver"
    fi
done <<'EOF'
0xE0000247 2 ERROR
0x0 0 SUCCESS
EOF

# The product installed by the last row: an uninstall error while a copy
# with the package's bytes is staged fails, and the product stays; once the
# copy is gone, the same uninstall succeeds.
folder="$top/standin 0x0"
inf="$(windows_path "$folder")\\driver\\velmor-nsis-standin.inf"
planted=$(staged_copy "$inf")
cp "$folder/driver/velmor-nsis-standin.inf" "$planted"
at_exit 'rm -f "$planted"'
export DIFX_STANDIN_UNINSTALL_RESULT=0xE000023D
quiet_uninstall "Velmor NSIS stand-in"
check "still staged: quiet uninstall's exit status" 2 "$status"
check "still staged: the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "ERROR: An error occurred while uninstalling driver package $inf" \
    "." \
    "STAGED: C:\\windows\\INF\\velmor-nsis-standin.inf" \
    "ERROR: The driver package is still staged: devices may still use its driver. The platform's setup log, C:\\windows\\INF\\setupapi.dev.log, says why.")" \
    "$got"
check_files present "$folder/uninstall.exe" "$folder/driver/velmor-nsis-standin.inf"
check_entry "Velmor NSIS stand-in" "Velmor NSIS stand-in" 1.0.0 "Velmor NSIS testers"
rm "$planted"
quiet_uninstall "Velmor NSIS stand-in"
unset DIFX_STANDIN_UNINSTALL_RESULT
check "staged copy gone: quiet uninstall's exit status" 0 "$status"
check_gone "$folder"
check_no_entry "Velmor NSIS stand-in"

finish
