#!/bin/sh
# Builds the benchmarks in Release and runs them; each prints its figures and its ratio to a
# baseline measured in the same run. Extra arguments go to every program (for example
# --benchmark_repetitions=3).
set -eu
cd "$(dirname "$0")/.."
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELINOR_BUILD_HOST=OFF \
  -DVELINOR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target read_document_bench list_directory_bench save_document_bench \
  search_workspace_bench
for program in read_document_bench list_directory_bench save_document_bench \
  search_workspace_bench; do
  echo "== $program"
  "$build/bench/$program" "$@"
done
