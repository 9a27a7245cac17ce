#!/usr/bin/env bash
# The recorders beside ffmpeg doing the same work on the same frames, in the
# same run, pinned to the same processors:
#   --record (H.264 at 960x720 and at 640x480, AAC) beside ffmpeg reading the
#     show's frames as PNG, scaling them and encoding them with libx264 at the
#     recorder's settings (preset veryfast, crf 18, 4:2:0) and AAC at 192 kb/s;
#   --record-frames (8-bit palette PNGs, frames.csv, audio.wav) beside ffmpeg
#     rewriting the same frames as 8-bit palette PNGs.
# Each pair runs RUNS times, A and B in turn; the line gives the medians and
# the median of the pairs' ratios (below 1: the recorder is the faster).
#
#   bench/recorder.sh [PROGRAM]   (default build/release/hazeloop)
#   RUNS=3 CPUS=0-3 bench/recorder.sh
set -euo pipefail
cd "$(dirname "$0")/.."
prog=$(realpath "${1:-build/release/hazeloop}")
runs=${RUNS:-3}
cpus=${CPUS:-0-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
command -v ffmpeg >/dev/null || { echo "recorder.sh: needs ffmpeg" >&2; exit 1; }
pin=(taskset -c "$cpus")

# Wall seconds of one run of a command, its output thrown away.
seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "${pin[@]}" "$@" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; return 1; }
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'
}

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# pair NAME CLEANUP -- A... -- B...: runs A and B in turn, prints the figures.
pair() {
  local name=$1 cleanup=$2
  shift 3
  local a=() b=()
  while [ "$1" != -- ]; do a+=("$1"); shift; done
  shift
  b=("$@")
  : >"$work/ta"; : >"$work/tb"; : >"$work/r"
  for _ in $(seq "$runs"); do
    eval "$cleanup"
    ta=$(seconds "${a[@]}")
    eval "$cleanup"
    tb=$(seconds "${b[@]}")
    echo "$ta" >>"$work/ta"; echo "$tb" >>"$work/tb"
    awk -v a="$ta" -v b="$tb" 'BEGIN {print a / b}' >>"$work/r"
  done
  awk -v n="$name" -v a="$(median <"$work/ta")" -v b="$(median <"$work/tb")" \
    -v r="$(median <"$work/r")" -v s="$show" \
    'BEGIN {printf "%-26s %6.1f s (%5.1fx real time), ffmpeg %6.1f s: ratio %.2f\n", n, a, s / a, b, r}'
}

echo "hazeloop recorders beside ffmpeg: $runs runs each, on processors $cpus of $(nproc), $(date -u +%Y-%m-%d)"

# The show's frames, once, as the peers' input.
"$prog" --record-frames "$work/frames" >/dev/null 2>"$work/err"
frames=$(($(wc -l <"$work/frames/frames.csv") - 1))
show=$(awk -v n="$frames" 'BEGIN {printf "%.3f\n", n * 1796 / 125875}')
echo "the show: $frames frames at 70.086 Hz, ${show} s"
input=(-loglevel error -y -framerate 125875/1796 -i "$work/frames/frame-%06d.png")

for scale in 3 2; do
  w=$((320 * scale)) h=$((240 * scale))
  pair "MP4 ${w}x${h}" 'rm -f "$work/a.mp4" "$work/b.mp4"' \
    -- "$prog" --record "$work/a.mp4" --scale "$scale" \
    -- ffmpeg "${input[@]}" -i "$work/frames/audio.wav" -vf "scale=$w:$h:flags=neighbor" \
    -c:v libx264 -preset veryfast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -ar 48000 "$work/b.mp4"
done
pair "PNG frames + WAV" 'rm -rf "$work/a" "$work/b"; mkdir "$work/b"' \
  -- "$prog" --record-frames "$work/a" \
  -- ffmpeg "${input[@]}" -c:v png -pix_fmt pal8 "$work/b/frame-%06d.png"
