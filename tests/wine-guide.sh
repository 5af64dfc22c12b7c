#!/bin/sh
# The shell blocks of docs/testing-under-wine.md, run as written, in order,
# in one shell, in a folder with the release zip's layout, with HOME in the
# test's own folder (so the guide's prefix is new): the prefix, the tool on
# the guide's package (an INF and a data file in a subfolder), the recipes'
# helpers, and the NSIS, MSI and batch recipes on it. Skipped: the packages
# to install (What you need, and each recipe's apt-get line, which the
# build machine has installed already) and Inno Setup (npm and an X server).
# Checked: each output block of the guide against what the block before it
# printed, the statuses and staged states that the guide states, and the
# NSIS and MSI logs' lines, read where and as the guide reads them.
# Usage: wine-guide.sh WINE VELMOR_EXE LIBRARY STAGED_EXE RESTART_EXE LOG_EXE MSI_DLL GUIDE
#                      EXAMPLES VERSION
set -eu
wine_loader=$1
. "$(dirname "$0")/installers.sh"
guide=$8
examples=$9
version=${10}

# The zip, as the release packs it: the programs, and the examples.
release="Velmor-$version-win64"
mkdir -p "$top/$release/examples"
cp "$2" "$3" "$4" "$5" "$6" "$7" "$top/$release/"
cp -r "$examples/installers" "$examples/deployment" "$top/$release/examples/"
(cd "$top" && cmake -E tar cf "$release.zip" --format=zip "$release" && rm -r "$release")

# The blocks: shell blocks, and output blocks (those that start with the
# tool's INFO: line), each with the section it is in.
mkdir "$top/blocks"
awk -v dir="$top/blocks" '
    /^```/ {
        if (!inside) {
            inside = 1; n++; file = sprintf("%s/%02d", dir, n)
            print section > (file ".section"); close(file ".section"); next
        }
        inside = 0; close(file); next
    }
    inside { print > file; next }
    /^##+ / { section = $0; sub(/^#+ /, "", section) }
' "$guide"

# The script: each shell block in a group of its own with its output in a
# file; the packages to install are there already.
script="$top/guide.sh"
printf '%s\n' 'sudo() { case "$*" in *apt-get*|*dpkg*) return 0 ;; esac; "$@"; }' >"$script"
shell_blocks=""
for block in "$top"/blocks/[0-9][0-9]; do
    section=$(cat "$block.section")
    case $section in
    "What you need" | "Inno Setup") continue ;;
    esac
    case $(head -n 1 "$block") in
    INFO:*) continue ;;
    esac
    printf '{\n%s\n} >"%s.out" 2>&1\necho "%s: $?" >>"%s"\n' "$(cat "$block")" "$block" \
        "$(basename "$block")" "$top/statuses.txt" >>"$script"
    shell_blocks="$shell_blocks $(basename "$block")"
done
at_exit 'WINEPREFIX="$top/home/velmor-wine" "$(dirname "$wine_loader")/wineserver" -k 2>/dev/null || true'
mkdir "$top/home"
(cd "$top" && HOME="$top/home" timeout 1200 sh "$script") || true

# Each output block against the output of the shell block before it.
previous=""
for block in "$top"/blocks/[0-9][0-9]; do
    case $(head -n 1 "$block") in
    INFO:*)
        check "the guide's output after block $(basename "$previous")" "$(cat "$block")" \
            "$(cat "$previous.out" 2>/dev/null)"
        ;;
    *) previous=$block ;;
    esac
done

# The statuses and states that the guide states, from the blocks' outputs.
all_output=$(cat "$top"/blocks/*.out 2>/dev/null | tr -d '\r')
said() {
    check "the guide's runs: $1" yes \
        "$(printf '%s\n' "$all_output" | grep -a -F -x -q -- "$1" && echo yes || echo no)"
}
said "setup: 0"
said "uninstall: 0"
said "msiexec /i: 0"
said "msiexec /x: 0"
said "install-driver.cmd /i: 1"
said "install-driver.cmd /u: 0"
said "install-driver.cmd /u, gone already: 0"
said "install-driver.cmd /i, the folder: 1"
said "install-driver.cmd /u, the folder: 0"
said "INFO: No staged copy of the driver package is left: it counts as uninstalled."
# The recipes' logs, where and as the guide reads them: the NSIS log with the
# time before each line, the MSI log with the program's name.
said_like() {
    check "the guide's runs: a line like $1" yes \
        "$(printf '%s\n' "$all_output" | grep -a -E -x -q -- "$1" && echo yes || echo no)"
}
nsis_inf='C:\\Program Files\\My Driver\\driver\\mydriver\.inf'
kept_inf='C:\\Program Files\\Velmor Packages\\My Driver\\1\.2\.0\\driver\\mydriver\.inf'
time_='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z'
said_like "$time_ INFO: Attempting to install the driver package $nsis_inf\\."
said_like "$time_ SUCCESS: Uninstalled driver package $kept_inf\\."
said "Velmor.exe: INFO: Attempting to install the driver package C:\Program Files\My Driver\driver\mydriver.inf."
said "VelmorMsi: Removing the packages of version 1.2.0."
check "the guide's runs: each recipe staged the package and took it away again" \
    "mydriver.inf not staged mydriver.inf not staged" \
    "$(for section in NSIS MSI; do
        for block in "$top"/blocks/[0-9][0-9]; do
            [ "$(cat "$block.section")" = "$section" ] || continue
            grep -a -x -E 'mydriver.inf|not staged' "$block.out" 2>/dev/null | tr -d '\r'
        done
    done | tr '\n' ' ' | sed 's/ $//')"
# Each recipe laid the package out whole, its subfolder too.
for folder in nsis msi; do
    check_files present "$top/$folder/driver/data/mydriver.dat"
done
check "the guide's blocks: every one ran" "$(echo $shell_blocks)" \
    "$(sed 's/: .*//' "$top/statuses.txt" 2>/dev/null | tr '\n' ' ' | sed 's/ $//')"
finish
