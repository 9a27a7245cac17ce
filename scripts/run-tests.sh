#!/usr/bin/env bash
# Installs what is missing, builds the release and the sanitizer builds and
# runs every test of both. Where the web page's tools can be installed
# (scripts/setup-web.sh: Debian's emscripten and chromium, libsoxr for
# WebAssembly, playwright-core from npm), it also builds the page (preset
# "web", from the release build's generated data) before the release tests,
# which then include the browser tests; otherwise those are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh
web=0
if scripts/setup-web.sh; then
  web=1
else
  echo "== the web page's tools could not be installed: its tests are skipped"
fi

for preset in release sanitize; do
  echo "== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  if [ "$preset" = release ] && [ "$web" = 1 ]; then
    echo "== web build"
    cmake --preset web >/dev/null
    cmake --build --preset web -j "$jobs"
  fi
  echo "== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
