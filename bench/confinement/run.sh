#!/bin/sh
# The confinement race at release length: a folder inside the workspace is exchanged for a
# link to an outside folder in a loop while each file command runs TRIES times (5000 by
# default; the test suite runs a few hundred). Prints, per command, how many answers came
# from outside and how many saves answered "ok"; fails when anything leaked or was written
# outside.
set -eu
cd "$(dirname "$0")/../.."
tries="${1:-5000}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELINOR_BUILD_HOST=OFF \
  -DVELINOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target core_tests
VELINOR_RACE_TRIES="$tries" "$build/native/core/core_tests" --gtest_filter='ConfinementRace*' \
  --gtest_brief=1
