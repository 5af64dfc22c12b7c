#!/bin/sh
# The signing step, tried with a throwaway test CA made here with openssl: a
# code-signing certificate from it signs the zip's binaries (the password
# from the environment), time-stamped by a time-stamp server of the same CA
# on the loopback address (tools/timestamp-server.py), and
# tools/check-release.sh checks each signature and time stamp against that
# CA and that each signed file is the tested one with a signature added.
# Then the ways it must stop: a wrong password (from a file), and a
# certificate of the same CA without code-signing use (its right password
# from a file), each stop the packing with a message that says so, and leave
# no zip. The password never shows in what any of it prints. Run after
# tools/check-release.sh, which packs the unsigned zip; packs it again at
# the end. Needs openssl, osslsigncode and python3. With
# VELMOR_SIGNED_RELEASE_OUT naming a folder, the signed zip, its .sha256 and
# the test CA's certificate are kept there, for the Windows jobs to check
# with the platform's own tools (tools/windows-signatures.ps1).
#   tools/check-signed-release.sh [mingw | mingw-arm64]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
preset=${1:-mingw}
build="$top/build/$preset"

fail() {
    echo "signing check: $*" >&2
    exit 1
}

work=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
password="velmor-$$-$(date +%s)"
printf '%s\n' "$password" >"$work/password"

# A CA, and three certificates that it issues: for code signing, for time
# stamps, and for a web server only.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velmor test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout "$work/ca.key" -out "$work/ca.crt" 2>/dev/null
issue() {
    name=$1 usage=$2
    openssl req -newkey rsa:2048 -nodes -subj "/CN=Velmor test $name" \
        -keyout "$work/$name.key" -out "$work/$name.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=%s\n' \
        "$usage" >"$work/$name.ext"
    openssl x509 -req -days 2 -in "$work/$name.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
        -CAcreateserial -extfile "$work/$name.ext" -out "$work/$name.crt" 2>/dev/null
    openssl pkcs12 -export -inkey "$work/$name.key" -in "$work/$name.crt" -certfile "$work/ca.crt" \
        -passout "file:$work/password" -out "$work/$name.p12"
}
issue signer codeSigning
issue server serverAuth
issue timestamps critical,timeStamping

zip=$(find "$build" -maxdepth 1 -name 'Velmor-*.zip' | head -n 1)
[ -n "$zip" ] || fail "no zip in $build: run tools/check-release.sh $preset first"

# The time-stamp server and its openssl ts settings.
printf '%s\n' '[ tsa ]' 'default_tsa = velmor' '[ velmor ]' "serial = $work/tsa.serial" \
    'crypto_device = builtin' 'default_policy = 1.2.3.4.1' 'digests = sha256' \
    'signer_digest = sha256' 'accuracy = secs:1' 'ordering = no' 'tsa_name = no' \
    'ess_cert_id_chain = no' 'ess_cert_id_alg = sha256' >"$work/tsa.cnf"
echo 01 >"$work/tsa.serial"
python3 tools/timestamp-server.py "$work" </dev/null >"$work/tsa.log" 2>&1 &
server=$!
tries=0
while [ ! -f "$work/tsa.port" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ] || ! kill -0 "$server" 2>/dev/null; then
        cat "$work/tsa.log" >&2
        fail "the time-stamp server did not start"
    fi
    sleep 0.1
done
timestamps="http://127.0.0.1:$(cat "$work/tsa.port")"

echo "signing check: a signed, time-stamped zip, checked against the test CA" >&2
if ! VELMOR_SIGN_PKCS12="$work/signer.p12" VELMOR_SIGN_PASSWORD="$password" \
    VELMOR_SIGN_TIMESTAMP_URL="$timestamps" VELMOR_SIGN_VERIFY_CA="$work/ca.crt" \
    VELMOR_SIGN_VERIFY_TSA_CA="$work/ca.crt" sh tools/check-release.sh "$preset" >"$work/signed.log" 2>&1; then
    cat "$work/signed.log" "$work/tsa.log" >&2
    fail "the signed zip does not pass the release check"
fi
grep '^release: ' "$work/signed.log"
if [ -n "${VELMOR_SIGNED_RELEASE_OUT:-}" ]; then
    mkdir -p "$VELMOR_SIGNED_RELEASE_OUT"
    cp "$zip" "$zip.sha256" "$VELMOR_SIGNED_RELEASE_OUT/"
    cp "$work/ca.crt" "$VELMOR_SIGNED_RELEASE_OUT/test-ca.crt"
fi

# Packing that must stop: the message expected, and no zip.
refused() {
    case=$1 expected=$2
    shift 2
    rm -f "$zip" "$zip.sha256"
    if env "$@" cpack --preset "$preset" >"$work/$case.log" 2>&1; then
        cat "$work/$case.log" >&2
        fail "$case: cpack packed a zip"
    fi
    if ! grep -q "$expected" "$work/$case.log"; then
        cat "$work/$case.log" >&2
        fail "$case: no message '$expected'"
    fi
    if [ -e "$zip" ] || [ -e "$zip.sha256" ]; then
        fail "$case: a zip was left"
    fi
    echo "signing check: $case: stopped ('$(grep -m 1 "$expected" "$work/$case.log")'), no zip"
}
printf 'not-%s\n' "$password" >"$work/wrong-password"
refused "a wrong password" "does not open with the password given" \
    VELMOR_SIGN_PKCS12="$work/signer.p12" VELMOR_SIGN_PASSWORD_FILE="$work/wrong-password"
refused "a certificate without code-signing use" "is not for code signing" \
    VELMOR_SIGN_PKCS12="$work/server.p12" VELMOR_SIGN_PASSWORD_FILE="$work/password"

if grep -l -F "$password" "$work"/*.log; then
    fail "the password shows in the output above"
fi
# The unsigned zip again, as tools/check-release.sh left it.
cpack --preset "$preset" >/dev/null 2>&1 || fail "the unsigned zip does not pack again"
echo "signing check: signed, time-stamped and checked against the test CA; both refusals stopped the packing"
