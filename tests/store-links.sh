#!/bin/sh
# Uninstalling a package whose store entry holds a link to a folder outside
# the store: the uninstall succeeds, and the folder and its file stay. Under
# Wine a Unix symbolic link shows as a folder that is a reparse point.
# Usage: store-links.sh WINE VELMOR_EXE STANDIN_DLL INF
#   (with the test's Wine environment)
set -eu
wine=$1
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
mkdir "$top/app" "$top/target"
cp "$2" "$top/app/Velmor.exe"
cp "$3" "$top/app/DIFXAPI.dll"
cp "$4" "$top/sample.inf"
echo kept >"$top/target/keep.txt"
inf='Z:'$(echo "$top/sample.inf" | tr / '\\')

# Output goes to files: Wine's background processes would hold a pipe open.
"$wine" "$top/app/Velmor.exe" /i "$inf" >"$top/install.txt"
set -- "$top/app/DriverStore"/*
[ $# -eq 1 ] && [ -d "$1" ] || { echo "expected one store entry, found: $*"; exit 1; }
ln -s "$top/target" "$1/link"

"$wine" "$top/app/Velmor.exe" /u "$inf" >"$top/uninstall.txt"
expected=$(printf 'INFO: Attempting to uninstall the driver package %s.\r\nSUCCESS: Uninstalled driver package %s.\r\n' "$inf" "$inf")
if [ "$(cat "$top/uninstall.txt")" != "$expected" ]; then
    printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$(cat "$top/uninstall.txt")"
    exit 1
fi
if [ "$(cat "$top/target/keep.txt" 2>/dev/null)" != kept ]; then
    echo "the link's target lost its file"
    exit 1
fi
echo "the link went, its target stayed"
