#!/usr/bin/env bash
# Installs what is missing, builds the program and plays the show.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target hazeloop
exec build/release/hazeloop "$@"
