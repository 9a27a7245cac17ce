#!/usr/bin/env bash
# How many times faster than real time the recorders run the whole show (to
# MP4 at the default 960x720, to MP4 on two cores, to PNG frames, and to a
# null sink with --headless), then the window's CPU use (bench/window_cpu.sh).
#
#   bench/recorder.sh [PROGRAM]     (default build/release/hazeloop)
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:-build/release/hazeloop}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs the program; prints "<show s> <wall s> <cpu s>".
measure() {
  local t0 t1 cpu
  /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>"$work/err"
  cpu=$(awk '{print $1 + $2}' "$work/time")
  # The summary line: "... 1:40.1 of show in 43.3 s (2.3x real time)".
  sed -n 's/.* \([0-9]*\):\([0-9.]*\) of show in \([0-9.]*\) s .*/\1 \2 \3/p' "$work/err" | tail -1 |
    awk -v cpu="$cpu" '{printf "%.1f %.1f %.1f\n", $1 * 60 + $2, $3, cpu}'
}

report() {
  read -r show wall cpu
  awk -v n="$1" -v s="$show" -v w="$wall" -v c="$cpu" \
    'BEGIN {printf "%-34s %6.1f s of show in %6.1f s: %6.1fx real time (%.1f s CPU)\n", n, s, w, s / w, c}'
}

echo "hazeloop recorder benchmark, $(nproc) cores, $(date -u +%Y-%m-%d)"
measure "$prog" --headless | report "null sink (--headless)"
measure "$prog" --record-frames "$work/frames" | report "PNG frames + WAV (--record-frames)"
rm -rf "$work/frames"
measure "$prog" --record "$work/show.mp4" | report "MP4 960x720 (--record)"
echo "  file: $(du -m "$work/show.mp4" | cut -f1) MB"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  measure taskset -c 0,1 "$prog" --record "$work/show.mp4" | report "MP4 960x720 on 2 cores"
fi
measure "$prog" --record "$work/show.mp4" --scale 2 | report "MP4 640x480 (--scale 2)"

if command -v Xvfb >/dev/null; then
  bench/window_cpu.sh "$prog"
fi
