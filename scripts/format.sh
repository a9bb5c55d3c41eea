#!/usr/bin/env bash
# Formats the whole tree in place: clang-format over the C++ sources, Prettier and ESLint's fixes
# over the page (ui/) and the end-to-end journeys (e2e/).
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files --cached --others --exclude-standard -- host shell tools |
  grep -E '\.(cpp|cc|h|hpp)$' | xargs -r clang-format -i

for package in ui e2e; do
  [ -d "$package/node_modules" ] || (cd "$package" && npm ci --no-audit --no-fund)
  (cd "$package" && npx prettier --write --log-level warn . && npx eslint --fix .)
done
