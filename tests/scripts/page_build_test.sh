#!/usr/bin/env bash
# scripts/build-page.sh runs the page's build (type check, Vite) only when something it is built
# from changed: a second build with nothing changed must not run Vite; touching a source, or
# losing a built file, must. Runs on a copy of web/ (sharing its node_modules), so the real
# web/dist and its stamp are left alone.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
if [[ ! -d "$root/web/node_modules" ]]; then
  echo "web/node_modules is missing: run scripts/setup.sh first" >&2
  exit 1
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/web"
(cd "$root/web" && tar --exclude=./node_modules --exclude=./dist -cf - .) | tar -xf - -C "$work/web"
ln -s "$root/web/node_modules" "$work/web/node_modules"
stamp="$work/page.stamp"

failures=0
# build EXPECTATION WHAT: runs the page build and checks whether Vite ran ("built" or "skipped").
build() {
  local expected=$1 what=$2 output ran=skipped
  output="$("$root/scripts/build-page.sh" "$work/web" "$stamp" 2>&1)"
  grep -q 'vite v' <<<"$output" && ran=built
  if [[ "$ran" == "$expected" ]]; then
    echo "ok: $what: $ran"
  else
    echo "FAILED: $what: expected $expected, got $ran" >&2
    echo "$output" >&2
    failures=$((failures + 1))
  fi
}

build built "first build"
[[ -f "$work/web/dist/index.html" ]] || { echo "FAILED: no dist/index.html" >&2; exit 1; }
build skipped "nothing changed"
touch "$work/web/src/main.ts"
build built "a source touched"
build skipped "nothing changed since"
echo "// a new module" > "$work/web/src/unused-module.ts"
build built "a source added"
rm "$work/web/dist/index.html"
build built "a built file removed"
exit "$failures"
