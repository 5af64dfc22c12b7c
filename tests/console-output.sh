#!/bin/sh
# Velmor.exe writing to a console. Under a pseudo-terminal Wine gives the tool
# a console; every character of a path outside any code page must show as
# typed, with nothing cut.
# Usage: console-output.sh WINE VELMOR_EXE STANDIN_DLL
#   (with the test's Wine environment)
set -eu
wine=$1
log=$(mktemp)
app=$(mktemp -d)
trap 'rm -rf "$log" "$app"' EXIT
# The tool and the stand-in together in a folder of the test's own.
cp "$2" "$app/Velmor.exe"
cp "$3" "$app/DIFXAPI.dll"

path='C:\Drivers\Жé中 ☃.inf'
LANG=C.UTF-8 LC_ALL=C.UTF-8 DIFX_STANDIN_INSTALL_RESULT=0 \
    script -q -e -c "\"$wine\" \"$app/Velmor.exe\" /i '$path'" "$log" </dev/null >/dev/null 2>&1

# The terminal's record, less its header and footer, cursor sequences and CRs.
got=$(grep -v -e '^Script started' -e '^Script done' "$log" |
    sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r' | sed -e '/^$/d')
expected=$(printf '%s\n%s' \
    "INFO: Attempting to install the driver package $path." \
    "SUCCESS: installed driver package $path.")

if [ "$got" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"
    exit 1
fi
echo "console output as typed"
