#!/bin/sh
# Packs the release zip of a mingw build and checks what users get: exactly
# the binaries listed below, README.md, LICENSE, the users' documents in
# docs/, the installer recipes of examples/installers and the deployment
# scripts of examples/deployment, every relative link in them resolving
# inside the zip; the binaries byte for byte the ones the tests ran, the
# documents, recipes and scripts the source tree's, a checksum that matches
# the zip as shipped, nothing but those binaries beside any built Velmor.exe
# (never the stand-in), and a second clean clone in a folder of another name
# giving the same bytes of each binary.
# With VELMOR_SIGN_PKCS12 set (tools/sign-release.sh), cpack signs the
# binaries, and each of the zip's is judged as the tested one with a
# signature added: its signature intact (and, with VELMOR_SIGN_VERIFY_CA
# naming a CA file, trusted up to that CA; with VELMOR_SIGN_TIMESTAMP_URL,
# time-stamped, the time stamp trusted up to VELMOR_SIGN_VERIFY_TSA_CA, by
# default the system's CAs), and with the signature removed, byte for byte
# the tested file, or the tested file but for its PE checksum field (which
# osslsigncode sets where the linker left it 0, as lld does); otherwise (a
# tool that pads the file, say) the Authenticode digest of the tested file
# must be the one signed. It prints which held for each file.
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

# The zip's programs and libraries, at its top: the one list of them here.
# The MSI recipe's action library needs the C++ library, which the ARM64
# build has not (the recipe builds an x64 MSI).
arm64_binaries="DIFXAPI.dll Velmor.exe VelmorLog.exe VelmorRestart.exe VelmorStaged.exe"
x64_binaries="DIFXAPI.dll Velmor.exe VelmorLog.exe VelmorMsi.dll VelmorRestart.exe VelmorStaged.exe"
binaries=$x64_binaries
[ "$release_preset" != mingw-arm64 ] || binaries=$arm64_binaries
# Their CMake targets, for the second clone's build.
targets=$(for file in $binaries; do
    case $file in
    DIFXAPI.dll) echo difxapi ;;
    *) echo "${file%.*}" ;;
    esac
done)

fail() {
    echo "release check: $*" >&2
    exit 1
}

# The Authenticode digest (SHA-256, upper case) of a PE image: the file
# without its checksum field, its certificate-table entry and the table
# itself; an unsigned file is taken as padded with zeros to 8 bytes, as a
# signing tool pads it before it appends the table.
authenticode_digest() {
    image=$1
    header=$(($(od -An -tu4 -j60 -N4 "$image" | tr -d ' ') + 24))
    case $(od -An -tx2 -j"$header" -N2 "$image" | tr -d ' ') in
    020b) security=$((header + 144)) ;;
    010b) security=$((header + 128)) ;;
    *)
        echo "not a PE image"
        return
        ;;
    esac
    size=$(wc -c <"$image")
    table=$(od -An -tu4 -j"$security" -N4 "$image" | tr -d ' ')
    padding=0
    if [ "$table" -eq 0 ]; then
        table=$size
        padding=$(((8 - size % 8) % 8))
    fi
    {
        head -c $((header + 64)) "$image"
        tail -c +$((header + 69)) "$image" | head -c $((security - header - 68))
        tail -c +$((security + 9)) "$image" | head -c $((table - security - 8))
        head -c "$padding" /dev/zero
    } | sha256sum | cut -d' ' -f1 | tr '[:lower:]' '[:upper:]'
}

# Judges one signed file of the zip against the tested one; prints which
# comparison held.
check_signed() {
    signed=$1 tested=$2 file=$3
    if [ -n "${VELMOR_SIGN_VERIFY_CA:-}" ]; then
        osslsigncode verify -CAfile "$VELMOR_SIGN_VERIFY_CA" \
            -TSA-CAfile "${VELMOR_SIGN_VERIFY_TSA_CA:-/etc/ssl/certs/ca-certificates.crt}" \
            -in "$signed" >"$unpacked/verify.log" 2>&1 ||
            fail "the zip's $file has no signature that verifies against $VELMOR_SIGN_VERIFY_CA:
$(cat "$unpacked/verify.log")"
    else
        osslsigncode verify -in "$signed" >"$unpacked/verify.log" 2>&1 || true
    fi
    current=$(sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p' "$unpacked/verify.log")
    calculated=$(sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p' "$unpacked/verify.log")
    if [ -z "$current" ] || [ "$current" != "$calculated" ]; then
        fail "the zip's $file has no intact signature:
$(cat "$unpacked/verify.log")"
    fi
    # osslsigncode 2.9 says "Timestamp time: …", 2.5 (Debian 12's) "The
    # signature is timestamped: …".
    if [ -n "${VELMOR_SIGN_TIMESTAMP_URL:-}" ] &&
        ! grep -q -e '^Timestamp time: ' -e '^The signature is timestamped: ' "$unpacked/verify.log"; then
        fail "the zip's $file has no time stamp:
$(cat "$unpacked/verify.log")"
    fi
    osslsigncode remove-signature -in "$signed" -out "$unpacked/unsigned" >/dev/null 2>&1 ||
        fail "the signature of the zip's $file cannot be removed"
    # The PE checksum field's bytes, counted from 1 as cmp counts them.
    checksum=$(($(od -An -tu4 -j60 -N4 "$tested" | tr -d ' ') + 24 + 64 + 1))
    if cmp -s "$unpacked/unsigned" "$tested"; then
        echo "release: $file is the tested file with a signature added (removing it gives back its bytes)"
    elif [ "$(wc -c <"$unpacked/unsigned")" -eq "$(wc -c <"$tested")" ] &&
        ! cmp -l "$unpacked/unsigned" "$tested" | awk -v first="$checksum" \
            '$1 < first || $1 > first + 3 { other = 1 } END { exit !other }'; then
        echo "release: $file is the tested file with a signature added (removing it gives back its bytes but the PE checksum, which the signing tool sets)"
    elif [ "$(authenticode_digest "$tested")" = "$current" ]; then
        echo "release: $file is the tested file with a signature added (the same Authenticode digest; removing it does not give back its bytes)"
    else
        fail "the zip's $file is not the tested one with a signature added"
    fi
    rm -f "$unpacked/unsigned"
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
docs/installers.md docs/library.md docs/signatures.md docs/testing-under-wine.md
examples/installers/driver-files.sh examples/installers/install-driver.cmd
examples/installers/velmor.iss examples/installers/velmor.nsi examples/installers/velmor.wxs
examples/deployment/deploy-driver.cmd examples/deployment/detect-driver.ps1"
# shellcheck disable=SC2086
expected=$(printf "$name/%s\n" README.md $binaries $sources | sort)
[ "$contents" = "$expected" ] || fail "the zip holds:
$contents"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
(cd "$unpacked" && cmake -E tar xf "$build/$name.zip")
if [ -n "${VELMOR_SIGN_PKCS12:-}" ]; then
    command -v osslsigncode >/dev/null || fail "a signed zip is checked with osslsigncode, which is missing"
    for file in $binaries; do
        check_signed "$unpacked/$name/$file" "$build/bin/$file" "$file"
    done
else
    for file in $binaries; do
        cmp "$unpacked/$name/$file" "$build/bin/$file" ||
            fail "the zip's $file is not the one that was tested"
    done
fi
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
# shellcheck disable=SC2086
for folder in $(find "$top/build" -path "$top/build/debian13" -prune -o \
    -path "$top/build/arm64-root" -prune -o \
    -path '*/bin/Velmor.exe' -exec dirname {} \; | sort -u); do
    case $folder in
    */mingw-arm64/bin) shipped=$(printf '%s\n' $arm64_binaries | sort | tr '\n' ' ') ;;
    *) shipped=$(printf '%s\n' $x64_binaries | sort | tr '\n' ' ') ;;
    esac
    listed=$(ls "$folder" | sort | tr '\n' ' ')
    [ "$listed" = "$shipped" ] || fail "$folder holds: $listed"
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
    cmake --build --preset "$release_preset" --target $targets >/dev/null) ||
    fail "the second clone does not build"
for file in $binaries; do
    cmp "$second/build/$release_preset/bin/$file" "$build/bin/$file" ||
        fail "a second clone gives other $file bytes"
done

echo "release: $name.zip ($(cut -d' ' -f1 "$build/$name.zip.sha256"))${VELMOR_SIGN_PKCS12:+, signed}, reproducible"
