#!/bin/sh
# The Inno Setup recipe, examples/installers/velmor.iss, built with ISCC and
# run with /VERYSILENT /SUPPRESSMSGBOXES /LOG under Wine:
#   - with the release pair: installs into a folder whose path has blanks and
#     letters outside ASCII (ä, ü), stages the package into the prefix's INF
#     folder, and logs the tool's lines; the uninstaller logs the tool's
#     uninstall lines, removes the staged copy and takes the files away;
#   - with the stand-in for outcomes Wine cannot produce: installed and the
#     two other staged outcomes count as installed (status 0); an error line
#     fails the setup (status 4) and takes the files away.
# Usage: installer-inno.sh WINE ISCC XVFB_RUN VELMOR_EXE LIBRARY STANDIN RECIPE INF
#   (with the test's Wine environment)
set -eu
wine=$1
iscc=$2
xvfb_run=$3
velmor_exe=$4
recipe=$7
package=$8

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
sh "$prefix_script" start "$wine" ||
    { cat "$WINEPREFIX.log"; echo "the test's own Wine prefix did not start"; exit 1; }
at_exit 'sh "$prefix_script" stop "$wine"'

log="$top/setup.log"
# build NAME LIBRARY: the recipe's layout in $top/NAME (the tool and the
# library beside the script, the package in driver/), built into
# $top/NAME/velmor-setup.exe.
build() {
    mkdir -p "$top/$1/driver"
    cp "$recipe" "$top/$1/velmor.iss"
    cp "$velmor_exe" "$top/$1/Velmor.exe"
    cp "$2" "$top/$1/DIFXAPI.dll"
    copy_package "$package" "$top/$1/driver/velmor-inno.inf"
    iscc_output="$top/$1/iscc.txt"
    (cd "$top/$1" && "$wine" "$iscc" /Q /DDRIVER_INF=velmor-inno.inf velmor.iss \
        </dev/null >"$iscc_output" 2>&1) ||
        { cat "$iscc_output"; echo "ISCC could not build the recipe"; exit 1; }
}

# run PROGRAM [ARGUMENT…]: runs Setup or the uninstaller silently with a log,
# and reads the tool's lines from it (the recipe logs each one after
# "Velmor.exe: ", behind the log's time stamp).
run() {
    rm -f "$log"
    status=0
    "$wine" "$@" /VERYSILENT /SUPPRESSMSGBOXES "/LOG=$(windows_path "$log")" \
        </dev/null >"$top/run.txt" 2>&1 || status=$?
    got=$(sed -n 's/^[0-9-]* [0-9:.]*   Velmor\.exe: //p' "$log" 2>/dev/null || true)
}

# ---- The release pair ------------------------------------------------------
build release "$5"
folder="$top/Prüfung ä ü/Velmor sample driver"
target=$(windows_path "$folder")
inf="$target\\driver\\velmor-inno.inf"
clear_staged_copy "$inf"
# ExecAndLogOutput reads the tool's output as UTF-8; the tool writes the OEM
# code page, so each letter outside ASCII arrives as U+FFFD.
logged_inf=$(printf '%s' "$inf" | sed 's/[äü]/\xef\xbf\xbd/g')
# Every try starts without the install folder.
install() {
    rm -rf "$folder"
    run "$top/release/velmor-setup.exe" "/DIR=$target"
}
until_attempted install
check "silent install's exit status" 0 "$status"
check "the install log" "$(tool_lines \
    "INFO: Attempting to install the driver package $logged_inf." \
    "INFO: the driver package $logged_inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
check_files present "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver/velmor-inno.inf" \
    "$folder/unins000.exe"
library_installed "$inf"

uninstall() {
    run "$folder/unins000.exe"
}
until_attempted uninstall
check "silent uninstall's exit status" 0 "$status"
check "the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $logged_inf." \
    "SUCCESS: Uninstalled driver package $logged_inf.")" "$got"
check_files absent "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver"
library_uninstalled "$inf"

# ---- Outcomes from the stand-in's settings ----------------------------------
build standin "$6"
# Each row: the install result the stand-in gives, Setup's exit status, and
# the outcome lines it logged after the attempt line ("|" between lines, and
# @INF@ for the package's path). A failed setup takes its files away again.
while read -r result expected outcome; do
    folder="$top/standin $result"
    target=$(windows_path "$folder")
    inf="$target\\driver\\velmor-inno.inf"
    install() {
        rm -rf "$folder"
        run "$top/standin/velmor-setup.exe" "/DIR=$target"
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
        check_files present "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/unins000.exe"
    else
        check_files absent "$folder/Velmor.exe" "$folder/DIFXAPI.dll" "$folder/driver" \
            "$folder/unins000.exe" "$folder/unins000.dat" "$folder"
    fi
done <<'EOF'
0x0 0 SUCCESS: installed driver package @INF@.
0x103 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: All devices found already have a better driver than what is contained in the specified inf file.
0xE0000301 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: No device IDs found in INF '@INF@' for current platform.
0xE0000247 4 ERROR: An error occurred while installing driver package @INF@. Error code - 0xE0000247.
EOF

finish
