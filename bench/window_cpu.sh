#!/usr/bin/env bash
# The window's CPU use under Xvfb (no GPU) with SDL's dummy sound driver, in
# seconds of CPU per second of show: the program's, the part of it above the
# same seconds headless (the emulation's own share), and the X server's; at
# 960x720 and 640x480 as the program draws by default, and at 960x720 with
# SDL_RENDER_DRIVER=software. Each figure is the median of RUNS runs of the
# first SHOW_SECONDS of the show. Given a PEER (another build of the
# program, for instance main's), each run of the program is paired with one
# of the peer, taken in turn, and the ratio program / peer is printed.
#
#   bench/window_cpu.sh [PROGRAM [PEER]]     (default build/release/hazeloop)
#   RUNS=5 SHOW_SECONDS=30 bench/window_cpu.sh ...
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:-build/release/hazeloop}")
peer=""
[ -z "${2:-}" ] || peer=$(realpath "$2")
runs=${RUNS:-3}
seconds=${SHOW_SECONDS:-30}
work=$(mktemp -d)
trap 'rm -rf "$work"; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true' EXIT
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }

# -noreset: the server would otherwise reset between runs.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -1 "$work/display")"
ticks=$(getconf CLK_TCK)
server_cpu() { awk -v t="$ticks" '{print ($14 + $15) / t}' "/proc/$xvfb/stat"; }

# cpu PROGRAM RENDER_DRIVER ARGS...: "<program> <X server>" CPU seconds per
# second of show of one run; RENDER_DRIVER "-" runs the program headless.
cpu() {
  local program=$1 renderer=$2 before after
  shift 2
  before=$(server_cpu)
  if [ "$renderer" = - ]; then
    /usr/bin/time -f "%U %S" -o "$work/time" "$program" --headless --max-seconds "$seconds" \
      >/dev/null 2>&1
  else
    DISPLAY="$display" SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER="$renderer" \
      /usr/bin/time -f "%U %S" -o "$work/time" "$program" --max-seconds "$seconds" "$@" \
      >/dev/null 2>&1
  fi
  after=$(server_cpu)
  awk -v s="$seconds" -v b="$before" -v a="$after" '{printf "%.4f %.4f\n", ($1 + $2) / s, (a - b) / s}' \
    "$work/time"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# measure NAME RENDER_DRIVER ARGS...: one line of figures.
measure() {
  local name=$1
  shift
  : >"$work/p"
  : >"$work/q"
  for _ in $(seq "$runs"); do
    cpu "$prog" "$@" >>"$work/p"
    [ -z "$peer" ] || cpu "$peer" "$@" >>"$work/q"
  done
  local p x
  p=$(cut -d' ' -f1 "$work/p" | median)
  x=$(cut -d' ' -f2 "$work/p" | median)
  if [ "$1" = - ]; then
    headless=$p
    line=$(printf "%-30s %.3f" "$name" "$p")
  else
    line=$(awk -v n="$name" -v p="$p" -v h="$headless" -v x="$x" \
      'BEGIN {printf "%-30s %.3f (%.3f above headless), X server %.3f", n, p, p - h, x}')
  fi
  if [ -n "$peer" ]; then
    local q
    q=$(cut -d' ' -f1 "$work/q" | median)
    if [ "$1" = - ]; then
      peer_headless=$q
      line+=$(awk -v p="$p" -v q="$q" 'BEGIN {printf "; peer %.3f; ratio %.2f", q, p / q}')
    else
      line+=$(awk -v p="$p" -v q="$q" -v h="$headless" -v g="$peer_headless" \
        'BEGIN {printf "; peer %.3f (%.3f above); ratio %.2f (above headless %.2f)", q, q - g, p / q, (p - h) / (q - g)}')
    fi
  fi
  echo "$line"
}

echo "window CPU, s per second of show: the first $seconds s, median of $runs, $(nproc) cores, $(date -u +%Y-%m-%d)"
measure "headless" -
measure "window 960x720" "" --window-scale 3
measure "window 640x480" "" --window-scale 2
measure "window 960x720, software" software --window-scale 3
