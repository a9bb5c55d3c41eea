#!/usr/bin/env bash
# Benchmark (not a test): the build after a page-only change and after a C++-only change, each
# followed by `cmake --build` of everything, as a developer runs it; prints the median wall time
# and the slowest steps of the recent rebuilds (from the build log).
# Usage: shell/plugins/benchmarks/rebuild.sh [build-dir] (default build/) [runs] (default 3)
set -euo pipefail
cd "$(dirname "$0")/../../.."
build="${1:-build}"
runs="${2:-3}"
page_file=ui/screens/TablesBoard.tsx
cpp_file=shell/plugins/sql_statement.cpp

cmake --build "$build" >/dev/null

timed_rebuild() {
  touch "$1"
  local start end
  start=$(date +%s%N)
  cmake --build "$build" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

slowest_steps() {
  # .ninja_log lines: start and end in ms, mtime, output; the newest lines are the last rebuilds.
  tail -n 40 "$build/.ninja_log" | awk '{print $2-$1 " ms  " $4}' | sort -rn | head -n 5
}

for kind in page cpp; do
  file=$page_file
  [ "$kind" = cpp ] && file=$cpp_file
  times=()
  for _ in $(seq "$runs"); do
    times+=("$(timed_rebuild "$file")")
  done
  echo "$kind-only change ($file): ${times[*]} ms, median $(median "${times[@]}") ms"
  echo "  slowest steps of the recent rebuilds:"
  slowest_steps | sed 's/^/    /'
done
