#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: native (CTest, on Linux and for
# Windows under Wine), page (Vitest), end to end.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
# The Windows side (platform layer, core, command console), cross-built with mingw-w64 and
# tested under Wine, when the toolchain is installed (scripts/setup.sh installs it).
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [[ -x /usr/lib/wine/wine64 ]]; then
  ./scripts/windows-test.sh
fi
# A packager's plain Release build (-O3, no -Werror) of the program and its tests, once, in a
# directory of its own: it must build whatever the optimiser warns about.
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELINOR_BUILD_BENCH=OFF >/dev/null
cmake --build build-release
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
