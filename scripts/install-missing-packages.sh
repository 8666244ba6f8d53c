#!/usr/bin/env bash
# Installs the Debian packages named on standard input (one a line; blank lines and # comments
# skipped) that are not installed yet, through sudo when not root. The first argument names who
# asks, for the line it prints. Packages already there are left as they are.
set -euo pipefail
label=$1

wanted=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || wanted+=("$pkg")
done
if ((${#wanted[@]})); then
  echo "$label: installing ${wanted[*]}"
  sudo=""
  [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${wanted[@]}"
fi
