#!/usr/bin/env bash
# Render speed of the ProTracker core (hazeloop-mod render --player
# protracker) beside xmp (libxmp, ProTracker mode) and openmpt123 on the same
# module, at 44100 Hz 16-bit stereo to a WAV file, without interpolation and
# with linear interpolation; seconds of audio per second, the best of five
# runs each, and each peer's ratio to the core.
#   bench/protracker_vs_xmp.sh BUILD_DIR [MODULE]
# Without MODULE: the embedded soundtrack, written by the module_file target.
set -euo pipefail
build=${1:?usage: protracker_vs_xmp.sh BUILD_DIR [MODULE]}
module=${2:-}
tool=$build/hazeloop-mod
if [[ -z $module ]]; then
  cmake --build "$build" --target module_file >/dev/null
  module=$build/data/module/hazeloop.mod
fi
for program in xmp openmpt123 sox; do
  command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 69; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$module" "$work/song.mod"

best() {  # best wall time of five runs of "$@", in seconds
  local best=
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v m="$best" 'BEGIN { d = b - a; print (m == "" || d < m) ? d : m }')
  done
  echo "$best"
}

results=()
run() {  # NAME WAV COMMAND...: times the command, then reads the WAV's length
  local name=$1 wav=$2
  shift 2
  local t
  t=$(best "$@")
  results+=("$name|$(sox --i -D "$wav")|$t")
}

for interp in none linear; do
  run "core --interpolate $interp" "$work/core.wav" \
    "$tool" render "$work/song.mod" --player protracker --interpolate "$interp" --rate 44100 \
    -o "$work/core.wav" -q
  xmp_interp=$([[ $interp == none ]] && echo nearest || echo linear)
  run "xmp -i $xmp_interp" "$work/xmp.wav" \
    xmp -q -e protracker -i "$xmp_interp" -f 44100 -o "$work/xmp.wav" "$work/song.mod"
  taps=$([[ $interp == none ]] && echo 1 || echo 2)
  run "openmpt123 --filter $taps" "$work/song.mod.wav" \
    openmpt123 --render --force --filter "$taps" --samplerate 44100 --channels 2 --no-float \
    --quiet "$work/song.mod"
done

printf '%s\n' "${results[@]}" | awk -F'|' '{
  rate = $2 / $3
  printf "%-28s %7.2f s of audio in %.4f s: %8.0f s of audio per s\n", $1, $2, $3, rate
  if ($1 ~ /^core/) core = rate; else printf "%-28s ratio core / it: %.2f\n", "", core / rate
}'
