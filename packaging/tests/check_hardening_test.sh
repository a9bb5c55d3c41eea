#!/usr/bin/env bash
# check_hardening_test.sh CHECK HARDENED UNHARDENED: the check passes the build's own flags and
# names each protection that a build without them lacks.
set -uo pipefail
check="$1" hardened="$2" unhardened="$3"

"$check" "$hardened" || { echo "FAIL: the hardened build was refused" >&2; exit 1; }
if report="$("$check" "$unhardened" 2>&1)"; then
  echo "FAIL: the unhardened build passed" >&2
  exit 1
fi
echo "$report"
for missing in PIE RELRO BIND_NOW "stack protector" "fortified functions"; do
  grep -q "$missing" <<<"$report" || { echo "FAIL: $missing was not named" >&2; exit 1; }
done
