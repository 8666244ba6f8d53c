#!/usr/bin/env bash
# Installs what the build and the tests need and is not there yet: Debian packages
# (scripts/debian-packages.txt) and the page's npm packages (web/package-lock.json).
# Safe to run again; it only acts on what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

wanted=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  # A Node.js already on PATH (for example a newer one) is kept as it is.
  if [[ "$pkg" == nodejs || "$pkg" == npm ]] && command -v "${pkg/nodejs/node}" >/dev/null; then
    continue
  fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$pkg")
done < <(cat scripts/debian-packages.txt)

if ((${#wanted[@]})); then
  echo "setup: installing ${wanted[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}"
fi

if [[ -f web/package-lock.json ]]; then
  stamp=web/node_modules/.velinor-lock
  if ! cmp -s web/package-lock.json "$stamp" 2>/dev/null; then
    (cd web && npm ci --no-audit --no-fund)
    cp web/package-lock.json "$stamp"
  fi
fi
