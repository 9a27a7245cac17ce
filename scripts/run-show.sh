#!/usr/bin/env bash
# Installs what is missing of what building and running need
# (deps/run-packages.txt), builds the programs alone (no tests, no
# benchmarks) and plays the show: in a window where there is a display,
# else recorded to a video file.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --run
cmake --preset release -DHAZELOOP_TESTS=OFF -DHAZELOOP_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)" --target hazeloop hazeloop-mod

video="$PWD/build/show.mp4"
record() {
  echo "run-show: no display here; recording the show to $video instead"
  build/release/hazeloop --record "$video"
  echo "run-show: the show is in $video"
}

if [ $# -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  record
  exit
fi
status=0
build/release/hazeloop "$@" || status=$?
# 69: the display named could not be reached.
if [ $# -eq 0 ] && [ "$status" -eq 69 ]; then
  record
  exit
fi
exit "$status"
