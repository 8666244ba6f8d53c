#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native (CTest), page (Vitest).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
if [[ -f web/package.json ]]; then
  (cd web && npm test --silent)
fi
# End-to-end: the real program in its real engine, driven through WebKitWebDriver under an
# Xvfb display that the harness starts and stops itself.
if [[ -f tests/e2e/package-lock.json ]]; then
  stamp=tests/e2e/node_modules/.velinor-lock
  if ! cmp -s tests/e2e/package-lock.json "$stamp" 2>/dev/null; then
    (cd tests/e2e && npm ci --no-audit --no-fund)
    cp tests/e2e/package-lock.json "$stamp"
  fi
  (cd tests/e2e && npm test --silent)
fi
