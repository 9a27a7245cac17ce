#!/usr/bin/env bash
# Seconds of audio rendered per second: hazeloop-mod render beside openmpt123
# (interpolation off: --filter 1) on the same module, same rate and format
# (16-bit stereo, 45454 Hz), each writing a WAV file to the song's end; the
# best of five runs each.
#   bench/mod_vs_openmpt.sh BUILD_DIR [MODULE]
# Without MODULE: the embedded soundtrack, written by the module_file target.
set -euo pipefail
build=${1:?usage: mod_vs_openmpt.sh BUILD_DIR [MODULE]}
module=${2:-}
tool=$build/hazeloop-mod
if [[ -z $module ]]; then
  cmake --build "$build" --target module_file >/dev/null
  module=$build/data/module/hazeloop.mod
fi
command -v openmpt123 >/dev/null || { echo "openmpt123 is not installed" >&2; exit 69; }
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
seconds_of() {  # length of a WAV file in seconds
  sox --i -D "$1"
}

t_hz=$(best "$tool" render "$work/song.mod" -o "$work/hazeloop.wav" -q)
t_mpt=$(best openmpt123 --render --force --filter 1 --samplerate 45454 --channels 2 --no-float \
  --quiet "$work/song.mod")
a_hz=$(seconds_of "$work/hazeloop.wav")
a_mpt=$(seconds_of "$work/song.mod.wav")
awk -v a1="$a_hz" -v t1="$t_hz" -v a2="$a_mpt" -v t2="$t_mpt" 'BEGIN {
  r1 = a1 / t1; r2 = a2 / t2
  printf "hazeloop-mod render  %7.2f s of audio in %.4f s: %8.0f s of audio per s\n", a1, t1, r1
  printf "openmpt123 --render  %7.2f s of audio in %.4f s: %8.0f s of audio per s\n", a2, t2, r2
  printf "ratio (hazeloop-mod / openmpt123): %.2f\n", r1 / r2
}'
