#!/usr/bin/env bash
# Builds the page (type check, Vite, output check) into web/dist, unless nothing it is built
# from changed since the last build and its output is still as that build left it. Usage:
#   scripts/build-page.sh [PAGE_FOLDER [STAMP_FILE]]   (defaults: web, build/page-build.stamp)
# The stamp records every file of the page folder the build reads (sources, the tests and
# benchmarks it type-checks, configuration, package and lock files: all but node_modules and
# dist) and every file it wrote, each with its size and modification time, so that touching,
# adding or removing a source, or changing the output, builds again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
page="$(cd "${1:-$root/web}" && pwd)"
stamp="${2:-$root/build/page-build.stamp}"

inputs() {
  (cd "$page" && find . \( -path ./node_modules -o -path ./dist \) -prune -o -type f \
    -printf 'in %P %s %T@\n' | LC_ALL=C sort)
}
outputs() {
  [[ -d "$page/dist" ]] || return 0
  (cd "$page/dist" && find . -type f -printf 'out %P %s %T@\n' | LC_ALL=C sort)
}

if [[ -f "$stamp" && -f "$page/dist/index.html" ]] &&
   cmp -s "$stamp" <(inputs; outputs); then
  echo "page: up to date ($page/dist)"
  exit 0
fi
rm -f "$stamp"
# Taken before the build: a source edited while it runs builds again next time.
before="$(inputs)"
(cd "$page" && npm run --silent build)
mkdir -p "$(dirname "$stamp")"
{ printf '%s\n' "$before"; outputs; } > "$stamp"
