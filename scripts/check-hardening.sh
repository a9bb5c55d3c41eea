#!/usr/bin/env bash
# Usage: scripts/check-hardening.sh EXECUTABLE...
# Fails unless each executable carries Debian's hardening: position-independent, RELRO with
# immediate binding, the stack protector and fortified libc calls. Reads the ELF only.
set -euo pipefail

status=0
for elf in "$@"; do
  header="$(readelf --file-header --wide "$elf")"
  dynamic="$(readelf --dynamic --wide "$elf")"
  segments="$(readelf --program-headers --wide "$elf")"
  symbols="$(readelf --dyn-syms --wide "$elf" | awk '{ print $8 }')"
  missing=()
  grep -Eq 'Type: +DYN' <<<"$header" && grep -Eq '\(FLAGS_1\).*\<PIE\>' <<<"$dynamic" ||
    missing+=(PIE)
  grep -q GNU_RELRO <<<"$segments" || missing+=(RELRO)
  grep -Eq '\(BIND_NOW\)|\(FLAGS\).*\<BIND_NOW\>|\(FLAGS_1\).*\<NOW\>' <<<"$dynamic" ||
    missing+=(BIND_NOW)
  grep -q '^__stack_chk_fail\>' <<<"$symbols" || missing+=("stack protector")
  # Not a pipe: with pipefail, a grep -q that stops at its first match can fail the writer.
  # __stack_chk_fail does not match, as its _chk is not at the end of the name.
  grep -Eq '^__[a-z0-9_]+_chk(@|$)' <<<"$symbols" || missing+=("fortified functions")
  if ((${#missing[@]})); then
    joined="$(printf '%s, ' "${missing[@]}")"
    echo "check-hardening: $elf lacks: ${joined%, }" >&2
    status=1
  else
    echo "check-hardening: $elf: PIE, RELRO, BIND_NOW, stack protector, fortified functions"
  fi
done
exit "$status"
