#!/bin/bash
# Signs a Manager executable for the self-update: writes the program, then its
# RSA/SHA-256 (PKCS #1 v1.5) signature, the signature's length (4 bytes,
# little-endian) and the mark "ZVUPSIG1". The update host serves the result as
# KamroWeb/download/zavtor_server.exe.
#   scripts/sign-update.sh PRIVATE_KEY.pem PROGRAM.exe SIGNED_OUTPUT.exe
# The release's private key is kept outside this repository; the Manager
# checks against the public key it was built with (ZAVTOR_UPDATE_PUBLIC_KEY).
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 PRIVATE_KEY.pem PROGRAM.exe SIGNED_OUTPUT.exe" >&2
  exit 2
fi
key=$1; program=$2; output=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
openssl dgst -sha256 -sign "$key" -out "$tmp/signature" "$program"
# The signature must hold under the key's own public half before it is used.
openssl pkey -in "$key" -pubout -out "$tmp/public.pem"
openssl dgst -sha256 -verify "$tmp/public.pem" -signature "$tmp/signature" "$program" >/dev/null
length=$(stat -c %s "$tmp/signature")
# Four bytes, least significant first.
printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((length & 255)) $((length >> 8 & 255)) \
  $((length >> 16 & 255)) $((length >> 24 & 255)))" > "$tmp/length"
cat "$program" "$tmp/signature" "$tmp/length" > "$tmp/signed"
printf 'ZVUPSIG1' >> "$tmp/signed"
mv "$tmp/signed" "$output"
