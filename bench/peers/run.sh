#!/usr/bin/env bash
# Installs what the peers benchmark needs and is not there yet (bench/peers/packages.txt, the
# end-to-end tests' npm packages, a build of Velinor), then runs it; arguments go to run.mjs
# (--runs N, --only a,b, --programs a,b, --sizes 100k,1m, --limit S, --quick).
set -euo pipefail
cd "$(dirname "$0")/../.."

./scripts/install-missing-packages.sh peers < bench/peers/packages.txt

if [[ -z "${VELINOR_BINARY:-}" && ! -x build-release/native/app/velinor && ! -x build/native/app/velinor ]]; then
  ./scripts/build.sh
fi
# The page's esbuild converts the documents for the bare engine; WebDriver finds the hovered button.
for dir in web tests/e2e; do
  [[ -d "$dir/node_modules" ]] || (cd "$dir" && npm ci --no-audit --no-fund)
done
exec node bench/peers/run.mjs "$@"
