#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian packages
# (scripts/debian-packages.txt) and the page's npm packages (web/package-lock.json).
# Safe to run again; it only acts on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# A Node.js already on PATH (for example a newer one) is kept as it is.
while read -r pkg; do
  if [[ "$pkg" == nodejs || "$pkg" == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
    continue
  fi
  echo "$pkg"
done < scripts/debian-packages.txt | ./scripts/install-missing-packages.sh setup

if [[ -f web/package-lock.json ]]; then
  stamp=web/node_modules/.velinor-lock
  if ! cmp -s web/package-lock.json "$stamp" 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
  fi
fi
