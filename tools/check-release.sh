#!/bin/sh
# Packs the release zip of the mingw build and checks what users get: exactly
# Velmor.exe, README.md and LICENSE, the exe byte for byte the one the tests
# ran, a checksum that matches, no stand-in beside any built Velmor.exe, and a
# second clean clone in a folder of another name giving the same exe bytes.
# Run after tools/test.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build="$top/build/mingw"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="Velmor-$version-win64"

fail() {
    echo "release check: $*" >&2
    exit 1
}

rm -f "$build/$name.zip" "$build/$name.zip.sha256"
cpack --preset mingw >&2
[ -f "$build/$name.zip" ] || fail "no $name.zip"
(cd "$build" && sha256sum --check --strict "$name.zip.sha256") >&2 ||
    fail "the checksum does not match the zip"

contents=$(cmake -E tar tf "$build/$name.zip" | grep -v '/$' | sort)
expected=$(printf '%s\n' "$name/LICENSE" "$name/README.md" "$name/Velmor.exe")
[ "$contents" = "$expected" ] || fail "the zip holds:
$contents"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build/$name.zip")
cmp "$unpacked/$name/Velmor.exe" "$build/bin/Velmor.exe" ||
    fail "the zip's Velmor.exe is not the one that was tested"

# Built exes live in each preset's bin/ (run/ holds tools/run.sh's copies).
beside=$(find "$top/build" -path '*/bin/Velmor.exe' -exec dirname {} \; | sort -u |
    while read -r folder; do
        find "$folder" -maxdepth 1 -iname 'difxapi*.dll'
    done)
[ -z "$beside" ] || fail "a stand-in sits beside a built Velmor.exe: $beside"

# The same commit, cloned and built in a folder of another name.
second="$unpacked/another-clone-$$"
git clone --quiet "$top" "$second"
(cd "$second" && cmake --preset mingw >/dev/null &&
    cmake --build --preset mingw --target Velmor >/dev/null) ||
    fail "the second clone does not build"
cmp "$second/build/mingw/bin/Velmor.exe" "$build/bin/Velmor.exe" ||
    fail "a second clone gives other Velmor.exe bytes"

echo "release: $name.zip ($(cut -d' ' -f1 "$build/$name.zip.sha256")), reproducible"
