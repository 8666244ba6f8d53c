#!/usr/bin/env bash
# Installs what is missing, builds and opens the Velinor window on the folder or file given
# (or on the sample folder that ships with the repository). The command console stays
# available as build/native/app/velinor --console.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
target="${1:-samples/exemplo}"
exec build/native/app/velinor "$target"
