#!/bin/sh
# The NSIS recipe, examples/installers/velmor.nsi, built with makensis and run
# silently under Wine:
#   - with the release pair: /S installs into a folder whose path has blanks
#     and letters that the OEM code page holds (ä, ü), and the log then holds
#     the tool's own lines, byte for byte; the uninstaller (/S) logs the
#     tool's uninstall lines and takes the files away;
#   - with the stand-in for outcomes Wine cannot produce: a full install
#     counts as installed (status 0), an error line fails the install
#     (status 2).
# Usage: installer-nsis.sh WINE MAKENSIS VELMOR_EXE LIBRARY STANDIN RECIPE INF
#   (with the test's Wine environment)
set -eu
wine=$1
makensis=$2
velmor_exe=$3
recipe=$6
package=$7
. "$(dirname "$0")/installers.sh"

command -v "$makensis" >/dev/null || { echo "no $makensis: run tools/setup.sh test"; exit 1; }
log="$top/install.log"

# build NAME LIBRARY: the recipe's layout in $top/NAME (the tool and the
# library beside the script, the package in driver/), built into
# $top/NAME/velmor-setup.exe, logging to $log.
build() {
    mkdir -p "$top/$1/driver"
    cp "$recipe" "$top/$1/velmor.nsi"
    cp "$velmor_exe" "$top/$1/Velmor.exe"
    cp "$2" "$top/$1/DIFXAPI.dll"
    copy_package "$package" "$top/$1/driver/velmor-nsis.inf"
    makensis_output="$top/$1/makensis.txt"
    "$makensis" -V2 -DDRIVER_INF=velmor-nsis.inf "-DLOG_FILE=$(windows_path "$log")" \
        "$top/$1/velmor.nsi" >"$makensis_output" 2>&1 ||
        { cat "$makensis_output"; echo "makensis could not build the recipe"; exit 1; }
}

# run COMMAND-LINE: runs an installer or uninstaller and reads what it logged.
run() {
    rm -f "$log"
    run_command_line "$1" "$top/run.txt"
    got=$(iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null || true)
}

# ---- The release pair ------------------------------------------------------
build release "$4"
folder="$top/Prüfung ä ü/Velmor sample driver"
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
check_files present "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver/velmor-nsis.inf" \
    "$folder/uninstall.exe"

# _?= runs the uninstaller in place, so that it is waited for.
uninstall() {
    run "\"$target\\uninstall.exe\" /S _?=$target"
}
until_attempted uninstall
check "silent uninstall's exit status" 0 "$status"
check "the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "SUCCESS: Uninstalled driver package $inf.")" "$got"
check_files absent "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver"

# ---- Outcomes from the stand-in's settings ----------------------------------
build standin "$5"
# Each row: the install result the stand-in gives, the installer's exit
# status, and the outcome line it logged. A failed install takes its files
# away again.
while read -r result expected outcome; do
    folder="$top/standin $result"
    target=$(windows_path "$folder")
    inf="$target\\driver\\velmor-nsis.inf"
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
0x0 0 SUCCESS
0xE0000247 2 ERROR
EOF

finish
