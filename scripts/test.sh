#!/usr/bin/env bash
# Sets up, builds and runs every check and test: static checks, host tests (their Qt-free part
# also built for Windows and run under Wine), page tests and the end-to-end journeys against the
# real program, the .deb installed, started and removed, and a short fault campaign.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

bash scripts/check-cpp.sh build
(cd ui && npx tsc --noEmit -p tsconfig.json && npx eslint . && npx prettier --check .)
(cd e2e && npx tsc --noEmit -p tsconfig.json && npx eslint . && npx prettier --check .)
ctest --test-dir build --output-on-failure --timeout 300
bash scripts/test-windows.sh
(cd ui && npx vitest run)
(cd e2e && npx vitest run)
bash scripts/package-check.sh build
# Money exactly once under server faults and SIGKILLs: a fixed seed, a few minutes each, against the
# demo server, against one with only the plain billing API, and with two tills on one server.
(cd e2e && npx tsx campaign/run.ts --seed 1 --rounds 12)
(cd e2e && npx tsx campaign/run.ts --seed 1 --rounds 12 --plain-api)
(cd e2e && npx tsx campaign/run.ts --seed 1 --rounds 12 --tills 2)
