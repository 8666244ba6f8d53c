#!/usr/bin/env bash
# Cross-builds the Windows side (platform layer, core, the WebView2 host, Velinor.exe and their
# tests) into build-windows/ with Debian's mingw-w64, runs its tests under Wine (a fresh private
# Wine prefix for the run, one wineserver kept alive for all of it: starting one per test
# program costs seconds each; a private Xvfb when there is no display), and packs the portable
# zip. Needs the toolchain (scripts/setup.sh installs it) and builds the cross-built libraries
# and restores the WebView2 SDK once (scripts/cross-deps.sh, scripts/webview2-sdk.sh).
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
cleanup=('"$wine_bin/wineserver" -k >/dev/null 2>&1 || true')
trap 'for step in "${cleanup[@]}"; do eval "$step"; done' EXIT
# The window and the start-up dialogs need a display: a private Xvfb when there is none.
if [[ -z ${DISPLAY:-} ]]; then
  number=90
  while [[ -e /tmp/.X11-unix/X$number || -e /tmp/.X$number-lock ]]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  cleanup+=("kill $xvfb 2>/dev/null || true")
  until [[ -e /tmp/.X11-unix/X$number ]]; do
    kill -0 "$xvfb" 2>/dev/null || { echo "windows-test: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$number"
fi
"$wine_bin/wineserver" -p >/dev/null 2>&1
# The prefix's services start here, outside ctest: a service started by a test program would
# inherit its output pipe, and ctest would wait for that pipe to close for ever.
"$wine_bin/wine64" wineboot -i >/dev/null 2>&1
"$wine_bin/wine64" winecfg -v win10 >/dev/null 2>&1
ctest --test-dir "$build" --output-on-failure -j"${VELINOR_JOBS:-2}"
# The portable zip, with its checks (system DLLs only, version information and manifest, the
# embedded page).
VELINOR_WINDOWS_BUILD=$build ./scripts/package-windows.sh
