#!/usr/bin/env bash
# Builds the page (when it exists) and the native program into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [[ -f web/package.json ]]; then
  (cd web && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${VELINOR_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELINOR_WERROR=ON >/dev/null
cmake --build build
