#!/usr/bin/env bash
# Installs the Debian packages that are missing: with --run, those of
# deps/run-packages.txt (building and running the programs); without it,
# those and deps/apt-packages.txt (developing and testing).
# Run as root (or with sudo available) on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(deps/run-packages.txt deps/apt-packages.txt)
if [ "${1:-}" = "--run" ]; then
  lists=(deps/run-packages.txt)
elif [ $# -gt 0 ]; then
  echo "usage: scripts/setup.sh [--run]" >&2
  exit 64
fi

mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
