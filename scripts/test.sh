#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native (CTest), page (Vitest).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
if [[ -f web/package.json ]]; then
  (cd web && npm test --silent)
fi
