#!/usr/bin/env bash
# Cross-builds the Windows side (platform layer, core, command console and their tests) into
# build-windows/ with Debian's mingw-w64, and runs its tests under Wine: a fresh private Wine
# prefix for the run, and one wineserver kept alive for all of it (starting one per test
# program costs seconds each). Needs the toolchain (scripts/setup.sh installs it) and builds
# the cross-built libraries once (scripts/cross-deps.sh).
#   VELINOR_WINDOWS_BUILD   build folder (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VELINOR_WINDOWS_BUILD:-build-windows}
wine_bin=/usr/lib/wine

prefix=$(./scripts/cross-deps.sh)
webview2=$(./scripts/webview2-sdk.sh)
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DVELINOR_CROSS_PREFIX="$prefix" -DVELINOR_WEBVIEW2_SDK="$webview2" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELINOR_WERROR=ON >/dev/null
cmake --build "$build" -j"${VELINOR_JOBS:-2}"

export WINEPREFIX=$PWD/$build/wine-prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
"$wine_bin/wineserver" -p >/dev/null 2>&1
trap '"$wine_bin/wineserver" -k >/dev/null 2>&1 || true' EXIT
# The prefix's services start here, outside ctest: a service started by a test program would
# inherit its output pipe, and ctest would wait for that pipe to close for ever.
"$wine_bin/wine64" wineboot -i >/dev/null 2>&1
"$wine_bin/wine64" winecfg -v win10 >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j"${VELINOR_JOBS:-2}"
