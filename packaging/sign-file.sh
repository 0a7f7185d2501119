#!/usr/bin/env bash
# Signs one Windows program in place with osslsigncode (Authenticode, SHA-256), when a certificate is given:
#   DEZORUR_SIGN_PKCS12          the PKCS#12 file with the certificate and its private key
#   DEZORUR_SIGN_PASSWORD_FILE   a file whose first line is that file's password
#   DEZORUR_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamping server
# Without a timestamp server the signing time is SOURCE_DATE_EPOCH (the commit's time), so a signed release
# made twice from one commit with one certificate is still the same bytes.
# sign-file.sh <program>     Does nothing without DEZORUR_SIGN_PKCS12.
# sign-file.sh --check       Exits 0 when a certificate is given and usable in principle, else 1.
set -euo pipefail

configured() {
  [ -n "${DEZORUR_SIGN_PKCS12:-}" ] || return 1
  [ -f "$DEZORUR_SIGN_PKCS12" ] || { echo "DEZORUR_SIGN_PKCS12 names no file: $DEZORUR_SIGN_PKCS12" >&2; exit 2; }
  [ -n "${DEZORUR_SIGN_PASSWORD_FILE:-}" ] && [ -f "$DEZORUR_SIGN_PASSWORD_FILE" ] || {
    echo "DEZORUR_SIGN_PASSWORD_FILE must name the file with the password of $DEZORUR_SIGN_PKCS12." >&2; exit 2; }
  command -v osslsigncode >/dev/null 2>&1 || {
    echo "osslsigncode is missing: bash scripts/install-deps.sh installs it." >&2; exit 2; }
}

if [ "${1:-}" = "--check" ]; then
  configured
  exit 0
fi
file="${1:?usage: sign-file.sh <program>}"
configured || exit 0
: "${SOURCE_DATE_EPOCH:?SOURCE_DATE_EPOCH must be set (scripts/make-installer.sh sets it from the commit)}"
# The timestamp server's answer carries its own time: only then is the signing time the real one.
time_args=(-time "$SOURCE_DATE_EPOCH")
if [ -n "${DEZORUR_SIGN_TIMESTAMP_URL:-}" ]; then
  time_args=(-ts "$DEZORUR_SIGN_TIMESTAMP_URL")
fi
signed="$file.signed"
rm -f "$signed"
osslsigncode sign -pkcs12 "$DEZORUR_SIGN_PKCS12" -readpass "$DEZORUR_SIGN_PASSWORD_FILE" -h sha256 \
  -n "Tamberly File Dezorur" "${time_args[@]}" -in "$file" -out "$signed" >/dev/null
mv -f "$signed" "$file"
