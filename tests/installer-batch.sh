#!/bin/sh
# The batch recipe, examples/installers/install-driver.cmd, run by Wine's cmd
# from a folder whose path has blanks and parentheses, as
# "C:\Program Files (x86)" has, on a package of three files of the test's
# own. Its exit status for each outcome, plain and with /installer (0 for
# whatever counts as done, 1603 for a failure):
#   - with the release trio: install (staged only) 1 (0), uninstall 0, and
#     uninstall again, the package gone already, 0 with the tool's error line
#     and the recipe's verdict; a package that the library refuses 2 (1603);
#     the tool's lines pass through unchanged;
#   - with the stand-in's result settings, for outcomes Wine cannot produce:
#     installed 0, an install error 2 (1603), kept by dependent applications
#     1 (0), and an uninstall error while a copy with the package's bytes is
#     staged 2 (1603) with VelmorStaged.exe's line;
#   - with no Velmor.exe beside the script, so no outcome at all: 2, for an
#     uninstall too, though no copy is staged;
#   - a folder of packages at two depths, in a path with & ^ ! ( ) and
#     letters outside ASCII: installed in the order of their paths without
#     regard to case, uninstalled last first; its last package refused: 2
#     (1603), and nothing of the run's other package left staged, but one
#     staged before the run stays, also when VelmorStaged.exe cannot answer
#     (missing, not a program, no answer, cannot tell, crashed); one INF in
#     such a path.
# Usage: installer-batch.sh WINE VELMOR_EXE STAGED_EXE LIBRARY STANDIN RECIPE
#        FAKE_HELPER_EXE
#   (with the test's Wine environment)
set -eu
wine=$1
. "$(dirname "$0")/installers.sh"

# The script beside the tool, VelmorStaged.exe and the library, as the
# recipe says, in three folders: with the release trio, with the stand-in,
# and without the tool.
mkdir "$top/release (x86) app" "$top/standin (x86) app" "$top/no tool"
for folder in "release (x86) app" "standin (x86) app" "no tool"; do
    cp "$6" "$top/$folder/install-driver.cmd"
done
for folder in "release (x86) app" "standin (x86) app"; do
    cp "$2" "$top/$folder/Velmor.exe"
    cp "$3" "$top/$folder/VelmorStaged.exe"
done
cp "$4" "$top/release (x86) app/DIFXAPI.dll"
cp "$5" "$top/standin (x86) app/DIFXAPI.dll"
make_package "$top/driver files" "velmor-batch"
make_package "$top/refused files" "velmor-batch-refused" refused
inf="$(windows_path "$top/driver files")\\velmor-batch.inf"
refused_inf="$(windows_path "$top/refused files")\\velmor-batch-refused.inf"
clear_staged_copy "$inf"
clear_staged_copy "$refused_inf"

# recipe FOLDER OPTION [INF [MODE]]: runs the folder's script as a batch
# caller would start it, with its output in a file.
recipe() {
    run_command_line "\"$(windows_path "$top/$1")\\install-driver.cmd\" $2 \"${3:-$inf}\" ${4:-}" \
        "$top/recipe.txt"
    got=$(cat "$top/recipe.txt")
}
release() {
    recipe "release (x86) app" "$@"
}
staged_lines="$(tool_lines \
    "INFO: Attempting to install the driver package $inf." \
    "INFO: the driver package $inf was successfully staged on the machine." \
    "INFO: There aren't any live devnodes with the device ID contained in the INF.")"
gone_lines="$(tool_lines \
    "INFO: Attempting to uninstall the driver package $inf." \
    "ERROR: An error occurred while uninstalling driver package $inf" \
    "." \
    "INFO: No staged copy of the driver package is left: it counts as uninstalled.")"

# Each mode: the plain one, as batch callers use it, and /installer. Wine
# hands Linux the low 8 bits of an exit status: 1603 arrives as 67.
for mode in plain /installer; do
    if [ "$mode" = plain ]; then
        argument="" staged=1 failed=2
    else
        argument=$mode staged=0 failed=67
    fi
    until_attempted release /i "$inf" "$argument"
    check "release trio, $mode, install: exit status" "$staged" "$status"
    check "release trio, $mode, install: the lines" "$staged_lines" "$got"
    library_installed "$inf"
    until_attempted release /u "$inf" "$argument"
    check "release trio, $mode, uninstall: exit status" 0 "$status"
    library_uninstalled "$inf"
    # The tool's last line is a lone full stop without a line feed; the
    # script passes it on as a line.
    until_attempted release /u "$inf" "$argument"
    check "release trio, $mode, uninstall again: exit status" 0 "$status"
    check "release trio, $mode, uninstall again: the lines" "$gone_lines" "$got"

    until_attempted release /i "$refused_inf" "$argument"
    check "release trio, $mode, refused package: exit status" "$failed" "$status"
    check "release trio, $mode, refused package: the lines" "$(tool_lines \
        "INFO: Attempting to install the driver package $refused_inf." \
        "ERROR: An error occurred while installing driver package $refused_inf. Error code - 0xE0000100.")" \
        "$got"
    library_uninstalled "$refused_inf"
done

# Each row: the option, the stand-in's setting, the plain exit status and
# the one with /installer (1603 as 67).
while read -r option setting plain installer; do
    for mode in plain /installer; do
        standin() {
            export "$setting"
            if [ "$mode" = plain ]; then
                recipe "standin (x86) app" "$option"
            else
                recipe "standin (x86) app" "$option" "$inf" "$mode"
            fi
            unset "${setting%%=*}"
        }
        until_attempted standin
        if [ "$mode" = plain ]; then expected=$plain; else expected=$installer; fi
        check "stand-in, $option with $setting, $mode: exit status" "$expected" "$status"
    done
done <<'EOF'
/i DIFX_STANDIN_INSTALL_RESULT=0 0 0
/i DIFX_STANDIN_INSTALL_RESULT=0xE0000247 2 67
/u DIFX_STANDIN_UNINSTALL_RESULT=0xE0000300 1 0
EOF

# An uninstall error while a copy with the package's bytes is staged (under
# Wine, under the INF's own name): a failure, whatever the mode.
planted=$(staged_copy "$inf")
cp "$top/driver files/velmor-batch.inf" "$planted"
at_exit 'rm -f "$planted"'
for mode in plain /installer; do
    if [ "$mode" = plain ]; then argument="" failed=2; else argument=$mode failed=67; fi
    still_staged() {
        export DIFX_STANDIN_UNINSTALL_RESULT=0xE000023D
        recipe "standin (x86) app" /u "$inf" "$argument"
        unset DIFX_STANDIN_UNINSTALL_RESULT
    }
    until_attempted still_staged
    check "stand-in, still staged, $mode: exit status" "$failed" "$status"
    check "stand-in, still staged, $mode: the lines" "$(tool_lines \
        "INFO: Attempting to uninstall the driver package $inf." \
        "ERROR: An error occurred while uninstalling driver package $inf" \
        "." \
        "STAGED: C:\\windows\\INF\\velmor-batch.inf" \
        "ERROR: The driver package is still staged: devices may still use its driver. The platform's setup log, C:\\windows\\INF\\setupapi.dev.log, says why.")" \
        "$got"
done
rm "$planted"

recipe "no tool" /i
check "no Velmor.exe: exit status" 2 "$status"
# The same for an uninstall, with VelmorStaged.exe there and no copy
# staged: no outcome is no verdict of "gone".
cp "$3" "$top/no tool/VelmorStaged.exe"
recipe "no tool" /u
check "no Velmor.exe, uninstall: exit status" 2 "$status"


# A folder of packages, in a path with & ^ ! ( ) and letters outside ASCII;
# a\one and B\two, whose order by path without regard to case differs
# from the bytes' order. The attempt lines name the packages in the order
# the tool ran them.
odd="$top/pakete & ^ ! (1) ä"
make_package "$odd/a" velmor-batch-one
make_package "$odd/B" velmor-batch-two
odd_folder="$(windows_path "$odd")"
for name in one two; do
    clear_staged_copy "$odd_folder\\velmor-batch-$name.inf"
done
attempts() {
    printf '%s' "$got" | tr -d '\r' | LC_ALL=C sed -n 's/^INFO: Attempting to '"$1"' the driver package .*\\\(velmor-batch-[a-z]*\)\.inf\.$/\1/p' | tr '\n' ' '
}
staged_state() {
    for name in one two; do
        [ ! -f "$(staged_copy "velmor-batch-$name.inf")" ] || printf '%s ' "$name"
    done
}
until_attempted release /i "$odd_folder"
check "a folder, install: exit status (staged only)" 1 "$status"
check "a folder, install: in the order of the paths" "velmor-batch-one velmor-batch-two " "$(attempts install)"
check "a folder, install: both staged" "one two " "$(staged_state)"
until_attempted release /u "$odd_folder"
check "a folder, uninstall: exit status" 0 "$status"
check "a folder, uninstall: last first" "velmor-batch-two velmor-batch-one " "$(attempts uninstall)"
check "a folder, uninstall: nothing staged" "" "$(staged_state)"
make_package "$odd/B" velmor-batch-two refused
for mode in plain /installer; do
    if [ "$mode" = plain ]; then argument="" failed=2; else argument=$mode failed=67; fi
    until_attempted release /i "$odd_folder" "$argument"
    check "a folder, its last package refused, $mode: exit status" "$failed" "$status"
    check "a folder, its last package refused, $mode: the first removed again" \
        "velmor-batch-one " "$(attempts uninstall)"
    check "a folder, its last package refused, $mode: nothing staged" "" "$(staged_state)"
done
# The same with the first package staged before the run: it stays.
until_attempted release /i "$odd_folder\\a\\velmor-batch-one.inf"
until_attempted release /i "$odd_folder"
check "a folder, its last package refused, the first staged before: exit status" 2 "$status"
check "a folder, its last package refused, the first staged before: it stays" "one " "$(staged_state)"
until_attempted release /u "$odd_folder\\a\\velmor-batch-one.inf"
# The same with VelmorStaged.exe unable to answer during the run: what it
# cannot tell counts as staged before, so the roll-back leaves the first
# package alone. Each row: how the helper fails, and what lies beside the
# script as VelmorStaged.exe (nothing, a text file, the stand-in answering
# with VELMOR_FAKE_EXIT;
# -1073741819 is 0xC0000005, the status of a crash).
mkdir "$top/answerless (x86) app"
cp "$6" "$top/answerless (x86) app/install-driver.cmd"
cp "$2" "$top/answerless (x86) app/Velmor.exe"
cp "$4" "$top/answerless (x86) app/DIFXAPI.dll"
answerless() {
    recipe "answerless (x86) app" /i "$odd_folder"
}
while read -r how helper answer; do
    answerless_helper "$top/answerless (x86) app" "$helper" "$7"
    until_attempted release /i "$odd_folder\\a\\velmor-batch-one.inf"
    what="a folder, its last package refused, the first staged before, VelmorStaged.exe $how"
    check "$what: staged before the run" "one " "$(staged_state)"
    VELMOR_FAKE_EXIT=$answer until_attempted answerless
    check "$what: exit status" 2 "$status"
    check "$what: nothing removed" "" "$(attempts uninstall)"
    check "$what: the first stays" "one " "$(staged_state)"
    until_attempted release /u "$odd_folder\\a\\velmor-batch-one.inf"
done <<EOF2
$answerless_helpers
EOF2
# One INF in such a path: "call" would have doubled its ^.
until_attempted release /i "$odd_folder\\a\\velmor-batch-one.inf"
check "one INF in a path with & ^ ! ( ), install: exit status" 1 "$status"
check "one INF in a path with & ^ ! ( ): staged" "one " "$(staged_state)"
until_attempted release /u "$odd_folder\\a\\velmor-batch-one.inf"
check "one INF in a path with & ^ ! ( ), uninstall: exit status" 0 "$status"
check "one INF in a path with & ^ ! ( ): gone" "" "$(staged_state)"

finish
