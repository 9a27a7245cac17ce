#!/usr/bin/env bash
# Every speed figure that bench/README.md quotes, in one run on this machine, each
# beside its peer measured in the same run:
#   the whole show to a null sink beside xmp (headless_vs_xmp.sh),
#   the seek to 10, 50 and 99 s beside the whole show (seek.sh),
#   the recorders beside ffmpeg on the same frames (recorder.sh),
#   the window's CPU use under Xvfb (window_cpu.sh),
#   hazeloop-mod render beside xmp and openmpt123 (mod_vs_xmp.sh),
#   the blur's pass beside a 64000-byte copy (bench_blur).
#
#   bench/figures.sh [BUILD_DIR]    (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
echo "== hazeloop's figures, $(nproc) cores, $(date -u +%Y-%m-%d)"
echo "== the show to a null sink beside xmp"
bench/headless_vs_xmp.sh -n "${RUNS:-5}" "$build/hazeloop"
echo "== the seek beside the whole show"
bench/seek.sh -n "${RUNS:-5}" "$build/hazeloop"
echo "== the recorders beside ffmpeg"
bench/recorder.sh "$build/hazeloop"
if command -v Xvfb >/dev/null; then
  echo "== the window"
  bench/window_cpu.sh "$build/hazeloop"
fi
echo "== hazeloop-mod render"
bench/mod_vs_xmp.sh "$build"
echo "== the blur"
taskset -c "${BLUR_CPU:-0}" "$build/bench/bench_blur" --benchmark_color=false --benchmark_repetitions=7 \
  --benchmark_filter="Copy|BlurPass" 2>/dev/null | sed -n "/time over a 64000-byte copy/,\$p"
