#!/usr/bin/env bash
# Checks the C++ tree: formatting (clang-format) and static analysis (clang-tidy, rules in
# .clang-tidy). Fails on any finding. Usage: scripts/check-cpp.sh [build-dir] (default build/,
# which must hold compile_commands.json from a CMake configure).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${1:-${PELMORA_BUILD_DIR:-build}}"
folders=(host shell tools packaging)
jobs="$(nproc 2>/dev/null || echo 4)"

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- "${folders[@]}" |
  grep -E '\.(cpp|cc|h|hpp)$' || true)
if ((${#sources[@]} == 0)); then
  echo "check-cpp: no C++ sources found" >&2
  exit 1
fi

status=0
echo "check-cpp: clang-format over ${#sources[@]} files"
unformatted=()
for f in "${sources[@]}"; do
  clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if ((${#unformatted[@]})); then
  printf 'check-cpp: not formatted: %s\n' "${unformatted[@]}" >&2
  echo "check-cpp: run scripts/format.sh (or clang-format -i on the files)" >&2
  status=1
fi

if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "check-cpp: $build_dir/compile_commands.json missing; configure with cmake first" >&2
  exit 1
fi
# Only translation units the build knows; headers are checked through them (HeaderFilterRegex).
mapfile -t units < <(printf '%s\n' "${sources[@]}" | grep -E '\.(cpp|cc)$' | while read -r f; do
  grep -qF "\"file\": \"$PWD/$f\"" "$build_dir/compile_commands.json" && echo "$f"
done)
echo "check-cpp: clang-tidy over ${#units[@]} translation units"
if ((${#units[@]})); then
  if ! printf '%s\0' "${units[@]}" |
    xargs -0 -n 1 -P "$jobs" clang-tidy -p "$build_dir" --quiet \
      --header-filter="^$PWD/(host|shell|tools|packaging)/" \
      --extra-arg=-Wno-unknown-warning-option 2> >(grep -v -E '^[0-9]+ warnings? generated\.$' >&2); then
    echo "check-cpp: clang-tidy reported findings" >&2
    status=1
  fi
fi
exit "$status"
