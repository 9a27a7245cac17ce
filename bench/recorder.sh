#!/usr/bin/env bash
# How many times faster than real time the recorders run the whole show (to
# MP4 at the default 960x720, to MP4 on two cores, to PNG frames, and to a
# null sink with --headless), and the window's CPU use per second of show
# under Xvfb with SDL's dummy sound driver, beside the same seconds headless.
#
#   bench/recorder.sh [PROGRAM] [--window-only]   (default build/release/hazeloop)
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:-build/release/hazeloop}")
only_window=$([ "${2:-}" = --window-only ] && echo 1 || true)
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT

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
if [ -z "$only_window" ]; then
measure "$prog" --headless | report "null sink (--headless)"
measure "$prog" --record-frames "$work/frames" | report "PNG frames + WAV (--record-frames)"
rm -rf "$work/frames"
measure "$prog" --record "$work/show.mp4" | report "MP4 960x720 (--record)"
echo "  file: $(du -m "$work/show.mp4" | cut -f1) MB"
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  measure taskset -c 0,1 "$prog" --record "$work/show.mp4" | report "MP4 960x720 on 2 cores"
fi
measure "$prog" --record "$work/show.mp4" --scale 2 | report "MP4 640x480 (--scale 2)"
fi

# The window under Xvfb (no GPU) with SDL's dummy sound driver: CPU per
# second of show of the program and of the X server, each the median of
# three runs, beside the same seconds of the show headless (the emulation's
# own share).
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  display=":$(head -1 "$work/display")"
  seconds=30
  ticks=$(getconf CLK_TCK)
  server_cpu() { awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/$xvfb/stat"; }
  # window_cpu RENDER_DRIVER ARGS...: "<program s> <server s>" of CPU per
  # second of show, the median of three runs.
  window_cpu() {
    local renderer=$1
    shift
    for _ in 1 2 3; do
      local before after
      before=$(server_cpu)
      DISPLAY="$display" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER="$renderer" \
        /usr/bin/time -f "%U %S" -o "$work/time" \
        "$prog" --max-seconds "$seconds" "$@" >/dev/null 2>"$work/err"
      after=$(server_cpu)
      awk -v s="$seconds" -v b="$before" -v a="$after" '{printf "%.4f %.4f\n", ($1 + $2) / s, (a - b) / s}' "$work/time"
    done | sort -n | sed -n 2p
  }
  /usr/bin/time -f "%U %S" -o "$work/time" "$prog" --headless --max-seconds "$seconds" >/dev/null 2>&1
  headless=$(awk -v s="$seconds" '{printf "%.4f", ($1 + $2) / s}' "$work/time")
  echo "the first $seconds s of the show headless: $headless s CPU per second of show"
  report_window() {
    read -r program server
    awk -v n="$1" -v p="$program" -v x="$server" -v h="$headless" \
      'BEGIN {printf "%-40s %.3f s CPU per second of show (%.3f above headless), X server %.3f s\n", n, p, p - h, x}'
  }
  window_cpu "" --window-scale 3 | report_window "window 960x720 (Xvfb, no GPU)"
  window_cpu "" --window-scale 2 | report_window "window 640x480"
  window_cpu software --window-scale 3 | report_window "window 960x720, SDL_RENDER_DRIVER=software"
fi
