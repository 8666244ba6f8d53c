#!/usr/bin/env bash
# Builds the page (when it exists, and only when its sources changed) and the native program
# into build/; Ninja rebuilds only what changed on the native side.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [[ -f web/package.json ]]; then
  ./scripts/build-page.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${VELINOR_BUILD_TYPE:-RelWithDebInfo}" \
  -DVELINOR_WERROR=ON >/dev/null
cmake --build build
