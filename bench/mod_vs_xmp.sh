#!/usr/bin/env bash
# Render speed of hazeloop-mod render (the show's player and mixer, in its
# default format: 16-bit cross-fed stereo at 45454 Hz) beside xmp without
# interpolation (-i nearest) and openmpt123 (--filter 1), at the same rate
# and to a WAV file each, on the same long four-channel module, in paired
# rounds on one pinned core (module_bench.sh); then the same through the
# emulated Sound Blaster 16. --before adds another hazeloop-mod, an older
# build, to the same rounds. BENCH_CPU=12-14 gives every command those cores
# (the resamplers' threads use up to two beside the program's).
#   bench/mod_vs_xmp.sh BUILD_DIR [--module FILE] [--before PROGRAM] [--rounds N]
# Without --module: a four-channel module of 491.52 s written from
# data/module.
set -euo pipefail
. "$(dirname "$0")/module_bench.sh"
bench_start "mod_vs_xmp.sh BUILD_DIR [--module FILE] [--before PROGRAM] [--rounds N]" "$@"
work=$bench_work

bench_group "the same module at 45454 Hz, 16-bit stereo, no interpolation"
bench_add "hazeloop-mod render" "$work/hazeloop.wav" \
  "$bench_tool" render "$work/song.mod" -o "$work/hazeloop.wav" -q
if [[ -n $bench_before ]]; then
  bench_add "hazeloop-mod render (--before)" "$work/before.wav" \
    "$bench_before" render "$work/song.mod" -o "$work/before.wav" -q
fi
bench_add "xmp -i nearest" "$work/xmp.wav" \
  xmp -q -i nearest -f 45454 -o "$work/xmp.wav" "$work/song.mod"
bench_add "openmpt123 --filter 1" "$work/song.mod.wav" \
  openmpt123 --render --force --filter 1 --samplerate 45454 --channels 2 --no-float --quiet \
  "$work/song.mod"
bench_group "through the emulated Sound Blaster 16 (--device sb16), resampled to 48 kHz"
bench_add "hazeloop-mod render --device sb16" "$work/sb16.wav" \
  "$bench_tool" render "$work/song.mod" --device sb16 -o "$work/sb16.wav" -q
if [[ -n $bench_before ]]; then
  bench_add "--device sb16 (--before)" "$work/before-sb16.wav" \
    "$bench_before" render "$work/song.mod" --device sb16 -o "$work/before-sb16.wav" -q
fi
bench_run "$bench_rounds"
bench_report
