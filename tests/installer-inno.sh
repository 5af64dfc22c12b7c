#!/bin/sh
# The Inno Setup recipe, examples/installers/velmor.iss, built with ISCC with
# defines of the test's own (name, version, publisher, the tool's and the
# package's folders) and a package of three files, and run with
# /VERYSILENT /SUPPRESSMSGBOXES /LOG under Wine:
#   - with the release trio: installs into a folder whose path has blanks and
#     letters outside ASCII (ä, ü) every package file, stages the package,
#     logs the tool's lines and writes the entry as defined; a newer version
#     of the product replaces it (one entry, the new version, in the same
#     folder). The entry's quiet uninstall command, run as a management tool
#     runs it, returns when all is gone: files, staged copy and entry; also
#     when the driver was removed behind the product's back;
#   - a package that the library refuses fails the setup (status 4) and
#     leaves nothing; in a folder that holds a file of the user's, that file
#     and the folder stay;
#   - with the stand-in for outcomes Wine cannot produce: installed and the
#     two other staged outcomes count as installed (status 0); an error line
#     fails the setup (status 4) and takes the files away; an uninstall error
#     while a copy with the package's bytes is staged stops the uninstall,
#     and the product stays.
# Usage: installer-inno.sh WINE ISCC XVFB_RUN VELMOR_EXE STAGED_EXE LIBRARY STANDIN RECIPE
#   (with the test's Wine environment)
set -eu
wine=$1
iscc=$2
xvfb_run=$3
velmor_exe=$4
staged_exe=$5
recipe=$8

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

# The products' entries, gone before the test and after it, whatever an
# earlier run left in the test's prefix.
products="Velmor Inno test|Velmor Inno refused|Velmor Inno stand-in"
remove_entries() {
    old_ifs=$IFS
    IFS='|'
    for product in $products; do
        "$wine" reg delete "$uninstall_key\\${product}_is1" /f </dev/null >/dev/null 2>&1 || true
    done
    IFS=$old_ifs
}
remove_entries
at_exit remove_entries

# build NAME LIBRARY PRODUCT VERSION PACKAGE [refused]: the recipe's layout
# in $top/NAME (the tool, the library and VelmorStaged.exe in tool/, the
# three-file package PACKAGE in package/), built with the defines into
# $top/NAME/velmor-setup.exe.
build() {
    mkdir -p "$top/$1/tool"
    cp "$recipe" "$top/$1/velmor.iss"
    cp "$velmor_exe" "$top/$1/tool/Velmor.exe"
    cp "$staged_exe" "$top/$1/tool/VelmorStaged.exe"
    cp "$2" "$top/$1/tool/DIFXAPI.dll"
    make_package "$top/$1/package" "$5" "${6:-}"
    iscc_output="$top/$1/iscc.txt"
    (cd "$top/$1" && "$wine" "$iscc" /Q "/DAPP_NAME=$3" "/DAPP_VERSION=$4" \
        "/DPUBLISHER=Velmor Inno testers" /DVELMOR_DIR=tool /DDRIVER_DIR=package \
        "/DDRIVER_INF=$5.inf" velmor.iss </dev/null >"$iscc_output" 2>&1) ||
        { cat "$iscc_output"; echo "ISCC could not build the recipe"; exit 1; }
}

# read_log: the tool's lines from Setup's or the uninstaller's log (the
# recipe logs each one after "Velmor.exe: ", behind the log's time stamp).
read_log() {
    got=$(sed -n 's/^[0-9-]* [0-9:.]*   Velmor\.exe: //p' "$log" 2>/dev/null || true)
}

# run PROGRAM [ARGUMENT…]: runs Setup silently with a log.
run() {
    rm -f "$log"
    status=0
    "$wine" "$@" /VERYSILENT /SUPPRESSMSGBOXES "/LOG=$(windows_path "$log")" \
        </dev/null >"$top/run.txt" 2>&1 || status=$?
    read_log
}

# quiet_uninstall PRODUCT: the entry's quiet uninstall command as it is,
# with a log.
quiet_uninstall() {
    rm -f "$log"
    run_command_line "$(entry_value "$1_is1" QuietUninstallString) \"/LOG=$(windows_path "$log")\"" \
        "$top/run.txt"
    read_log
}

# uninstalled FOLDER: what the uninstall removed. The uninstaller's first
# phase, which the caller waits for, ends just before the second deletes the
# uninstaller itself and the folder (Inno Setup's own design); so everything
# else must be gone at once, those two within 10 s.
uninstalled() {
    for file in "$1"/* "$1"/*/*; do
        case $file in
        */unins[0-9][0-9][0-9].exe | */unins[0-9][0-9][0-9].dat | *'*') ;;
        *) check_files absent "$file" ;;
        esac
    done
    for wait in 1 2 3 4 5 6 7 8 9 10; do
        [ -e "$1" ] || break
        sleep 1
    done
    check_gone "$1"
}

check_installed() {
    check_files present "$1/Velmor.exe" "$1/DIFXAPI.dll" "$1/VelmorStaged.exe" \
        "$1/driver/$2.inf" "$1/driver/$2.cat" "$1/driver/$2.dat"
    # The uninstaller that the entry names, unins000.exe or, after another
    # version was uninstalled from the folder, a later number.
    uninstaller=$(entry_value "$3_is1" UninstallString | tr -d '"')
    check "the entry's uninstaller is in the folder" "$(windows_path "$1")" "${uninstaller%\\*}"
    check_files present "$1/${uninstaller##*\\}"
}

# ---- The release trio ------------------------------------------------------
build release "$6" "Velmor Inno test" 2.5.1 velmor-inno
folder="$top/Prüfung ä ü/Velmor Inno test"
target=$(windows_path "$folder")
inf="$target\\driver\\velmor-inno.inf"
clear_staged_copy "$inf"
# ExecAndLogOutput reads the tool's output as UTF-8; the tool writes the OEM
# code page, so each letter outside ASCII arrives as U+FFFD.
logged_inf=$(printf '%s' "$inf" | sed 's/[äü]/\xef\xbf\xbd/g')
staged_lines=$(tool_lines \
    "INFO: Attempting to install the driver package $logged_inf." \
    "INFO: the driver package $logged_inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")
# Every try starts without the install folder.
install() {
    rm -rf "$folder"
    run "$top/release/velmor-setup.exe" "/DIR=$target"
}
until_attempted install
check "silent install's exit status" 0 "$status"
check "the install log" "$staged_lines" "$got"
check_installed "$folder" velmor-inno "Velmor Inno test"
library_installed "$inf"
check_entry "Velmor Inno test_is1" "Velmor Inno test" 2.5.1 "Velmor Inno testers"

# A newer version, with no folder given: the older one is uninstalled
# first, and the newer one goes into the same folder.
build newer "$6" "Velmor Inno test" 2.6.0 velmor-inno
run "$top/newer/velmor-setup.exe"
check "newer version: exit status" 0 "$status"
check "newer version: the install log" "$staged_lines" "$got"
check_installed "$folder" velmor-inno "Velmor Inno test"
library_installed "$inf"
check_entry "Velmor Inno test_is1" "Velmor Inno test" 2.6.0 "Velmor Inno testers"

quiet_uninstall "Velmor Inno test"
check "quiet uninstall's exit status" 0 "$status"
check "the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $logged_inf." \
    "SUCCESS: Uninstalled driver package $logged_inf.")" "$got"
uninstalled "$folder"
library_uninstalled "$inf"
check_no_entry "Velmor Inno test_is1"

# Installed again, its driver then removed behind its back: the uninstall
# error line, no staged copy left, so the uninstall succeeds.
until_attempted install
check "again: silent install's exit status" 0 "$status"
rm "$(staged_copy "$inf")"
quiet_uninstall "Velmor Inno test"
check "already gone: quiet uninstall's exit status" 0 "$status"
check "already gone: the uninstall log" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $logged_inf." \
    "ERROR: An error occurred while uninstalling driver package $logged_inf" \
    ".")" "$got"
uninstalled "$folder"
check_no_entry "Velmor Inno test_is1"

# ---- A package that the library refuses ------------------------------------
build refused "$6" "Velmor Inno refused" 1.0.0 velmor-inno-refused refused
folder="$top/refused product"
inf="$(windows_path "$folder")\\driver\\velmor-inno-refused.inf"
install() {
    rm -rf "$folder"
    run "$top/refused/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
}
until_attempted install
check "refused package: exit status" 4 "$status"
check "refused package: the log" "$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "ERROR: An error occurred while installing driver package $inf. Error code - 0xE0000100.")" \
    "$got"
check_gone "$folder"
library_uninstalled "$inf"
check_no_entry "Velmor Inno refused_is1"

# Into a folder that holds a file of the user's: Setup's files go, the
# user's file and its folder stay.
install() {
    rm -rf "$folder"
    mkdir -p "$folder"
    printf 'mine\r\n' >"$folder/notes.txt"
    run "$top/refused/velmor-setup.exe" "/DIR=$(windows_path "$folder")"
}
until_attempted install
check "refused package, a folder of the user's: exit status" 4 "$status"
check "refused package, a folder of the user's: what is left" "./notes.txt" \
    "$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ' | sed 's/ $//')"
check "refused package, a folder of the user's: the user's file" "mine" "$(tr -d '\r' <"$folder/notes.txt")"
check_no_entry "Velmor Inno refused_is1"

# ---- Outcomes from the stand-in's settings ----------------------------------
build standin "$7" "Velmor Inno stand-in" 1.0.0 velmor-inno-standin
# Each row: the install result the stand-in gives, Setup's exit status, and
# the outcome lines it logged after the attempt line ("|" between lines, and
# @INF@ for the package's path). A failed setup takes its files away again;
# each one that succeeds replaces the one before (one product name).
while read -r result expected outcome; do
    folder="$top/standin $result"
    target=$(windows_path "$folder")
    inf="$target\\driver\\velmor-inno-standin.inf"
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
        check_gone "$folder"
    fi
done <<'EOF'
0xE0000247 4 ERROR: An error occurred while installing driver package @INF@. Error code - 0xE0000247.
0x0 0 SUCCESS: installed driver package @INF@.
0x103 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: All devices found already have a better driver than what is contained in the specified inf file.
0xE0000301 0 INFO: the driver package @INF@ was successfully staged on the machine.|INFO: No device IDs found in INF '@INF@' for current platform.
EOF

# The product that the last row installed: an uninstall error while a copy
# with the package's bytes is staged stops the uninstall, and the product
# stays; once the copy is gone, the same uninstall succeeds.
folder="$top/standin 0xE0000301"
inf="$(windows_path "$folder")\\driver\\velmor-inno-standin.inf"
check_entry "Velmor Inno stand-in_is1" "Velmor Inno stand-in" 1.0.0 "Velmor Inno testers"
planted=$(staged_copy "$inf")
cp "$folder/driver/velmor-inno-standin.inf" "$planted"
at_exit 'rm -f "$planted"'
export DIFX_STANDIN_UNINSTALL_RESULT=0xE000023D
quiet_uninstall "Velmor Inno stand-in"
if [ "$status" -ne 0 ]; then found=failed; else found=succeeded; fi
check "still staged: quiet uninstall (status $status)" failed "$found"
check_files present "$folder/unins000.exe" "$folder/driver/velmor-inno-standin.inf"
check_entry "Velmor Inno stand-in_is1" "Velmor Inno stand-in" 1.0.0 "Velmor Inno testers"
rm "$planted"
quiet_uninstall "Velmor Inno stand-in"
unset DIFX_STANDIN_UNINSTALL_RESULT
check "staged copy gone: quiet uninstall's exit status" 0 "$status"
uninstalled "$folder"
check_no_entry "Velmor Inno stand-in_is1"

finish
