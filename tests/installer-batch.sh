#!/bin/sh
# The batch recipe, examples/installers/install-driver.cmd, run by Wine's cmd
# from a folder whose path has blanks and parentheses, as
# "C:\Program Files (x86)" has. Its exit status for each outcome:
#   - with the release pair: install (staged only) 1, uninstall 0, and
#     uninstall again (an error) 2; the tool's lines pass through unchanged;
#   - with the stand-in's result settings, for outcomes Wine cannot produce:
#     installed 0, an install error 2, kept by dependent applications 1;
#   - with no Velmor.exe beside the script, so no outcome at all: 2.
# Usage: installer-batch.sh WINE VELMOR_EXE LIBRARY STANDIN RECIPE INF
#   (with the test's Wine environment)
set -eu
wine=$1
. "$(dirname "$0")/installers.sh"

# The script beside the tool and its library, as the recipe says, in three
# folders: with the release pair, with the stand-in, and without the tool.
mkdir "$top/release (x86) app" "$top/standin (x86) app" "$top/no tool" "$top/driver files"
for folder in "release (x86) app" "standin (x86) app" "no tool"; do
    cp "$5" "$top/$folder/install-driver.cmd"
done
cp "$2" "$top/release (x86) app/Velmor.exe"
cp "$3" "$top/release (x86) app/DIFXAPI.dll"
cp "$2" "$top/standin (x86) app/Velmor.exe"
cp "$4" "$top/standin (x86) app/DIFXAPI.dll"
copy_package "$6" "$top/driver files/velmor batch.inf"
inf="$(windows_path "$top/driver files")\\velmor batch.inf"
clear_staged_copy "$inf"

# recipe FOLDER OPTION: runs the folder's script as a batch caller would start
# it, with its output in a file.
recipe() {
    run_command_line "\"$(windows_path "$top/$1")\\install-driver.cmd\" $2 \"$inf\"" \
        "$top/recipe.txt"
    got=$(cat "$top/recipe.txt")
}
release() {
    recipe "release (x86) app" "$1"
}

until_attempted release /i
check "release pair, install: exit status" 1 "$status"
check "release pair, install: the lines" "$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")" "$got"
until_attempted release /u
check "release pair, uninstall: exit status" 0 "$status"
until_attempted release /u
check "release pair, uninstall again: exit status" 2 "$status"
# The tool's last line is a lone full stop without a line feed; the script
# passes it on as a line.
check "release pair, uninstall again: the lines" "$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "ERROR: An error occurred while uninstalling driver package $inf" \
    ".")" "$got"

# Each row: the option, the stand-in's setting and the exit status.
while read -r option setting expected; do
    standin() {
        export "$setting"
        recipe "standin (x86) app" "$option"
        unset "${setting%%=*}"
    }
    until_attempted standin
    check "stand-in, $option with $setting: exit status" "$expected" "$status"
done <<'EOF'
/i DIFX_STANDIN_INSTALL_RESULT=0 0
/i DIFX_STANDIN_INSTALL_RESULT=0xE0000247 2
/u DIFX_STANDIN_UNINSTALL_RESULT=0xE0000300 1
EOF

recipe "no tool" /i
check "no Velmor.exe: exit status" 2 "$status"

finish
