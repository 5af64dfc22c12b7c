#!/bin/sh
# Signs the release's programs and library in place (Authenticode, SHA-256)
# with Debian's osslsigncode, before cpack packs them; CMakeLists.txt runs it
# on the zip's staged copies when VELMOR_SIGN_PKCS12 is set:
#   VELMOR_SIGN_PKCS12          the code-signing certificate and its key, a
#                               PKCS#12 (.p12 or .pfx) file;
#   VELMOR_SIGN_PASSWORD_FILE   a file whose first line is its password, or
#   VELMOR_SIGN_PASSWORD        the password itself (the file wins where both
#                               are set);
#   VELMOR_SIGN_TIMESTAMP_URL   an RFC 3161 time-stamp server, optional.
# The password goes to openssl and osslsigncode from a file or a pipe, never
# on a command line, and is never printed. Before anything is signed, the
# certificate must open with the password, be valid now and name code
# signing among its extended key uses (osslsigncode itself signs with any
# certificate); otherwise nothing is signed, and it says why and exits 1.
#   tools/sign-release.sh FILE...
set -eu

fail() {
    echo "signing: $*; nothing was signed" >&2
    exit 1
}

[ -n "${VELMOR_SIGN_PKCS12:-}" ] || fail "VELMOR_SIGN_PKCS12 is not set"
[ -f "$VELMOR_SIGN_PKCS12" ] || fail "no PKCS#12 file $VELMOR_SIGN_PKCS12"
for tool in openssl osslsigncode; do
    command -v "$tool" >/dev/null ||
        fail "$tool is missing (Debian's package $tool: apt-get install $tool)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The password as a file that only this user can read, for both tools.
umask 077
password="$work/password"
if [ -n "${VELMOR_SIGN_PASSWORD_FILE:-}" ]; then
    [ -r "$VELMOR_SIGN_PASSWORD_FILE" ] || fail "the password file $VELMOR_SIGN_PASSWORD_FILE cannot be read"
    head -n 1 "$VELMOR_SIGN_PASSWORD_FILE" | tr -d '\r\n' >"$password"
elif [ -n "${VELMOR_SIGN_PASSWORD+set}" ]; then
    printf '%s' "$VELMOR_SIGN_PASSWORD" >"$password"
else
    fail "neither VELMOR_SIGN_PASSWORD_FILE nor VELMOR_SIGN_PASSWORD is set"
fi

# The signing certificate alone (the one with the key), as PEM.
certificate="$work/certificate.pem"
if ! openssl pkcs12 -in "$VELMOR_SIGN_PKCS12" -passin "file:$password" -nokeys -clcerts \
    -out "$certificate" 2>"$work/openssl.log" &&
    ! openssl pkcs12 -legacy -in "$VELMOR_SIGN_PKCS12" -passin "file:$password" -nokeys -clcerts \
        -out "$certificate" 2>>"$work/openssl.log"; then
    fail "$VELMOR_SIGN_PKCS12 does not open with the password given (a wrong password, or no PKCS#12 file)"
fi
grep -q 'BEGIN CERTIFICATE' "$certificate" || fail "$VELMOR_SIGN_PKCS12 holds no certificate with its key"
subject=$(openssl x509 -in "$certificate" -noout -subject 2>/dev/null | sed 's/^subject= *//')
uses=$(openssl x509 -in "$certificate" -noout -ext extendedKeyUsage 2>/dev/null | sed -e 1d -e 's/^ *//')
case $uses in
*"Code Signing"*) ;;
*) fail "the certificate '$subject' is not for code signing (its extended key uses: ${uses:-none})" ;;
esac
openssl x509 -in "$certificate" -noout -checkend 0 >/dev/null 2>&1 ||
    fail "the certificate '$subject' is not valid now (expired, or not yet valid)"

timestamp=""
if [ -n "${VELMOR_SIGN_TIMESTAMP_URL:-}" ]; then
    timestamp="-ts $VELMOR_SIGN_TIMESTAMP_URL"
fi
for file in "$@"; do
    # shellcheck disable=SC2086
    if ! osslsigncode sign -pkcs12 "$VELMOR_SIGN_PKCS12" -readpass "$password" -h sha256 \
        -n Velmor $timestamp -in "$file" -out "$file.signed" >"$work/osslsigncode.log" 2>&1; then
        cat "$work/osslsigncode.log" >&2
        rm -f "$file.signed"
        echo "signing: osslsigncode could not sign $file${timestamp:+ (time stamp: $VELMOR_SIGN_TIMESTAMP_URL)}" >&2
        exit 1
    fi
    mv "$file.signed" "$file"
    echo "signed $(basename "$file") as '$subject'${timestamp:+, time-stamped by $VELMOR_SIGN_TIMESTAMP_URL}" >&2
done
