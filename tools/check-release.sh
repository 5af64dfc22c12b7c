#!/bin/sh
# Packs the release zip of the mingw build and checks what users get: exactly
# Velmor.exe, our DIFXAPI.dll, VelmorStaged.exe, VelmorLog.exe, README.md and
# LICENSE, the installer recipes of examples/installers with
# docs/installers.md, and the deployment scripts of examples/deployment with
# docs/deployment.md; the binaries byte for byte the ones the tests ran, the
# recipes and scripts the source tree's, a checksum that matches, nothing but
# the four binaries beside any built Velmor.exe (never the stand-in), and a
# second clean clone in a folder of another name giving the same bytes of
# each binary.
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
# The recipes, the deployment scripts and their guides, byte for byte the
# ones the tests ran (the batch files with their CR LF line ends).
sources="docs/installers.md examples/installers/driver-files.sh
examples/installers/install-driver.cmd examples/installers/velmor.iss
examples/installers/velmor.nsi examples/installers/velmor.wxs
docs/deployment.md examples/deployment/deploy-driver.cmd
examples/deployment/detect-driver.ps1"
# shellcheck disable=SC2086
expected=$(printf "$name/%s\n" DIFXAPI.dll LICENSE README.md Velmor.exe VelmorLog.exe \
    VelmorStaged.exe $sources | sort)
[ "$contents" = "$expected" ] || fail "the zip holds:
$contents"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build/$name.zip")
for file in Velmor.exe DIFXAPI.dll VelmorStaged.exe VelmorLog.exe; do
    cmp "$unpacked/$name/$file" "$build/bin/$file" ||
        fail "the zip's $file is not the one that was tested"
done
for file in $sources; do
    cmp "$unpacked/$name/$file" "$top/$file" || fail "the zip's $file is not the source tree's"
done

# Each preset's bin/ holds what ships and nothing else; the stand-in, whose
# file name is the same, is never the library there. The Debian 13 root of
# tools/debian13.sh, with builds of its own clone, is not this build's.
for folder in $(find "$top/build" -path "$top/build/debian13" -prune -o \
    -path '*/bin/Velmor.exe' -exec dirname {} \; | sort -u); do
    listed=$(ls "$folder" | sort | tr '\n' ' ')
    [ "$listed" = "DIFXAPI.dll Velmor.exe VelmorLog.exe VelmorStaged.exe " ] || fail "$folder holds: $listed"
    preset=$(dirname "$folder")
    if [ -f "$preset/standin/DIFXAPI.dll" ] && cmp -s "$preset/standin/DIFXAPI.dll" "$folder/DIFXAPI.dll"; then
        fail "the stand-in sits beside $folder/Velmor.exe"
    fi
done

# The same commit, cloned and built in a folder of another name.
second="$unpacked/another-clone-$$"
git clone --quiet "$top" "$second"
(cd "$second" && cmake --preset mingw >/dev/null &&
    cmake --build --preset mingw --target Velmor difxapi VelmorStaged VelmorLog >/dev/null) ||
    fail "the second clone does not build"
for file in Velmor.exe DIFXAPI.dll VelmorStaged.exe VelmorLog.exe; do
    cmp "$second/build/mingw/bin/$file" "$build/bin/$file" ||
        fail "a second clone gives other $file bytes"
done

echo "release: $name.zip ($(cut -d' ' -f1 "$build/$name.zip.sha256")), reproducible"
