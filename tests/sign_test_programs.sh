#!/usr/bin/env bash
# Signs copies of built programs with a throwaway code-signing certificate
# (Authenticode, SHA-256), for the tests that check and run a signed image.
#   sign_test_programs.sh OUT_DIR NAME=PROGRAM...
# Writes OUT_DIR/ca.pem (the certificate authority that the signer's
# certificate comes from) and OUT_DIR/NAME for each program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/help.bash"
answer_help "$@"
out=$1
shift
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -utf8 -days 3650 \
  -subj "/CN=Update Test CA" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -utf8 \
  -subj "/CN=アップデート試験/O=Update Tests" -keyout "$work/signer.key" -out "$work/signer.csr" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/ext.cnf"
openssl x509 -req -in "$work/signer.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 3650 \
  -extfile "$work/ext.cnf" -out "$work/signer.pem" 2>/dev/null
for pair in "$@"; do
  name=${pair%%=*}
  rm -f "$out/$name"
  if [[ ! -f ${pair#*=} ]]; then
    echo "sign_test_programs: no ${pair#*=}; $name is not made" >&2
    continue
  fi
  osslsigncode sign -h sha256 -certs "$work/signer.pem" -key "$work/signer.key" -n "Update tests" \
    -in "${pair#*=}" -out "$out/$name" >/dev/null
done
cp "$work/ca.pem" "$out/ca.pem"
