#!/usr/bin/env bash
# Render speed of the ProTracker core (hazeloop-mod render --player
# protracker) beside xmp (libxmp, ProTracker mode) and openmpt123 on the same
# module, at 44100 Hz 16-bit stereo to a WAV file, without interpolation and
# with linear interpolation, in paired rounds on one pinned core
# (module_bench.sh). --before adds another hazeloop-mod, an older build, to
# the same rounds.
#   bench/protracker_vs_xmp.sh BUILD_DIR [--module FILE] [--before PROGRAM] [--rounds N]
# Without --module: the four-channel module of 491.52 s that mod_vs_xmp.sh
# renders, written from data/module.
set -euo pipefail
. "$(dirname "$0")/module_bench.sh"
bench_start "protracker_vs_xmp.sh BUILD_DIR [--module FILE] [--before PROGRAM] [--rounds N]" "$@"
work=$bench_work

for interp in none linear; do
  xmp_interp=$([[ $interp == none ]] && echo nearest || echo linear)
  taps=$([[ $interp == none ]] && echo 1 || echo 2)
  core=(render "$work/song.mod" --player protracker --interpolate "$interp" --rate 44100 -q)
  bench_group "interpolation $interp, 44100 Hz 16-bit stereo"
  bench_add "core --interpolate $interp" "$work/core-$interp.wav" \
    "$bench_tool" "${core[@]}" -o "$work/core-$interp.wav"
  if [[ -n $bench_before ]]; then
    bench_add "core (--before)" "$work/before-$interp.wav" \
      "$bench_before" "${core[@]}" -o "$work/before-$interp.wav"
  fi
  bench_add "xmp -i $xmp_interp" "$work/xmp-$interp.wav" \
    xmp -q -e protracker -i "$xmp_interp" -f 44100 -o "$work/xmp-$interp.wav" "$work/song.mod"
  # openmpt123 writes beside the module: one copy of it for each group.
  cp "$work/song.mod" "$work/song-$interp.mod"
  bench_add "openmpt123 --filter $taps" "$work/song-$interp.mod.wav" \
    openmpt123 --render --force --filter "$taps" --samplerate 44100 --channels 2 --no-float \
    --quiet "$work/song-$interp.mod"
done
bench_run "$bench_rounds"
bench_report
