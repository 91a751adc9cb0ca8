#!/usr/bin/env bash
# Installs the Debian packages of scripts/packages.txt that are not installed yet: those of the
# sections named as arguments ("run", "test"), or of every section without one.
# Usage: install-deps.sh [SECTION...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(awk -v chosen=" $* " '
  /^[[:space:]]*(#|$)/ { next }
  /^\[.*\]$/ { section = substr($0, 2, length($0) - 2); next }
  chosen == "  " || index(chosen, " " section " ") { print $1 }
' "$here/packages.txt")
((${#wanted[@]})) || { echo "no packages in section(s): $*" >&2; exit 1; }
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
