#!/usr/bin/env bash
# The packaging scripts' support address: the placeholder is the build's
# default and is warned about; an address of one's own is taken silently; a
# text that is no address is refused. Usage: support_address_test.sh SOURCE_DIR
set -uo pipefail
source "$1/scripts/support-address.sh"
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
err=$(mktemp)
trap 'rm -f "$err"' EXIT

grep -q "set(QBD_SUPPORT_EMAIL \"$qbd_support_placeholder\"" "$1/CMakeLists.txt" ||
  fail "the placeholder $qbd_support_placeholder is not the default of CMakeLists.txt"

out=$(unset QBD_SUPPORT_EMAIL; qbd_support_address 2>"$err") || fail "placeholder: refused"
[ "$out" = "$qbd_support_placeholder" ] || fail "placeholder: gave '$out'"
grep -q "^WARNING: .*placeholder support address $qbd_support_placeholder.*set QBD_SUPPORT_EMAIL=" "$err" ||
  fail "placeholder: no warning, stderr: $(cat "$err")"

out=$(QBD_SUPPORT_EMAIL=help@example.com qbd_support_address 2>"$err") || fail "own address: refused"
[ "$out" = help@example.com ] || fail "own address: gave '$out'"
[ ! -s "$err" ] || fail "own address: stderr: $(cat "$err")"

for bad in 'a"b@example.com' 'help@example.com; rm -rf /' 'no address'; do
  if out=$(QBD_SUPPORT_EMAIL=$bad qbd_support_address 2>"$err"); then fail "'$bad' taken as '$out'"; fi
  grep -q "^ERROR: QBD_SUPPORT_EMAIL=" "$err" || fail "'$bad': no error, stderr: $(cat "$err")"
done

[ "$failures" -eq 0 ] && echo "support address: all checks passed"
exit $((failures > 0))
