#!/usr/bin/env bash
# Rewrites docs/page.png, the README's picture of the web page, from the
# page's browser test: builds the native and the web builds, runs web.page
# (Debian's chromium; scripts/setup-web.sh installs the tools) and copies its
# screenshot of the page before the start.
#   scripts/update-page-screenshot.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset release >/dev/null
cmake --build --preset release -j 8
cmake --preset web >/dev/null
cmake --build --preset web -j 8
ctest --preset release -R '^web\.page$' --output-on-failure
shot=build/release/tests/web/page-shots/before-start.png
if [ ! -f "$shot" ]; then
  echo "update-page-screenshot: the browser test wrote no $shot (was it skipped?)" >&2
  exit 1
fi
cp "$shot" docs/page.png
echo "docs/page.png: $(stat -c %s docs/page.png) bytes, from $shot"
