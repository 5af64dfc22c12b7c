#!/bin/sh
# Packs the release zip of a mingw build and checks what users get: exactly
# Velmor.exe, our DIFXAPI.dll, VelmorStaged.exe, VelmorLog.exe, README.md,
# LICENSE, the users' documents in docs/, the installer recipes of
# examples/installers and the deployment scripts of examples/deployment,
# every relative link in them resolving inside the zip; the binaries byte for
# byte the ones the tests ran, the documents, recipes and scripts the source
# tree's, a checksum that matches, nothing but the four binaries beside any
# built Velmor.exe (never the stand-in), and a second clean clone in a folder
# of another name giving the same bytes of each binary.
# Run after tools/test.sh; for the ARM64 zip, after the mingw-arm64 preset's
# build and tests:
#   tools/check-release.sh [mingw | mingw-arm64]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
release_preset=${1:-mingw}
build="$top/build/$release_preset"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
case $release_preset in
mingw-arm64)
    name="Velmor-$version-arm64"
    # The second clone builds on the same ARM64 C runtime.
    configure_arguments="-DVELMOR_ARM64_SYSROOT=$top/build/tools/aarch64-w64-mingw32"
    ;;
*)
    name="Velmor-$version-win64"
    configure_arguments=""
    ;;
esac

fail() {
    echo "release check: $*" >&2
    exit 1
}

rm -f "$build/$name.zip" "$build/$name.zip.sha256"
cpack --preset "$release_preset" >&2
[ -f "$build/$name.zip" ] || fail "no $name.zip"
(cd "$build" && sha256sum --check --strict "$name.zip.sha256") >&2 ||
    fail "the checksum does not match the zip"

contents=$(cmake -E tar tf "$build/$name.zip" | grep -v '/$' | sort)
# The documents, recipes and deployment scripts, byte for byte the source
# tree's (the batch files with their CR LF line ends).
sources="LICENSE docs/arm64.md docs/deployment.md docs/error-codes.md docs/evidence.md
docs/installers.md docs/library.md docs/testing-under-wine.md
examples/installers/driver-files.sh examples/installers/install-driver.cmd
examples/installers/velmor.iss examples/installers/velmor.nsi examples/installers/velmor.wxs
examples/deployment/deploy-driver.cmd examples/deployment/detect-driver.ps1"
# shellcheck disable=SC2086
expected=$(printf "$name/%s\n" DIFXAPI.dll README.md Velmor.exe VelmorLog.exe \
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
# The zip's pages link only to what the zip holds; its README is the front
# page without the part for readers of the source.
sh tools/check-links.sh "$unpacked/$name" || fail "a link in the zip points outside it"
grep -q 'source-only' "$unpacked/$name/README.md" &&
    fail "the zip's README.md holds the part for readers of the source"
for file in $sources; do
    cmp "$unpacked/$name/$file" "$top/$file" || fail "the zip's $file is not the source tree's"
done

# Each preset's bin/ holds what ships and nothing else; the stand-in, whose
# file name is the same, is never the library there. The Debian 13 root of
# tools/debian13.sh, with builds of its own clone, and the arm64 root of
# tools/arm64-root.sh are not this build's.
for folder in $(find "$top/build" -path "$top/build/debian13" -prune -o \
    -path "$top/build/arm64-root" -prune -o \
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
# shellcheck disable=SC2086
(cd "$second" && cmake --preset "$release_preset" $configure_arguments >/dev/null &&
    cmake --build --preset "$release_preset" --target Velmor difxapi VelmorStaged VelmorLog >/dev/null) ||
    fail "the second clone does not build"
for file in Velmor.exe DIFXAPI.dll VelmorStaged.exe VelmorLog.exe; do
    cmp "$second/build/$release_preset/bin/$file" "$build/bin/$file" ||
        fail "a second clone gives other $file bytes"
done

echo "release: $name.zip ($(cut -d' ' -f1 "$build/$name.zip.sha256")), reproducible"
