#!/usr/bin/env bash
# A long run of one fuzz target (module, sound, options, modtool or recorder):
#   tests/fuzz/run_long.sh BUILD_DIR [SECONDS] [TARGET]   (default 900 s, module)
# BUILD_DIR is a fuzz build (cmake --preset fuzz, or -DHAZELOOP_FUZZ=ON with
# clang-14). The corpus grows in BUILD_DIR/tests/fuzz/corpus-long-TARGET; crashes
# land in BUILD_DIR/tests/fuzz/artifacts; the log ends with the figures.
set -euo pipefail
build=${1:?usage: run_long.sh BUILD_DIR [SECONDS]}
seconds=${2:-900}
target=${3:-module}
dir=$build/tests/fuzz
corpus=$dir/corpus-long-$target
mkdir -p "$corpus" "$dir/artifacts"
"$dir/make_fuzz_seeds" "$target" "$corpus"
# The length limit is the target's own (the largest legal module for the
# module targets).
exec "$dir/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$dir/artifacts/" "$corpus"
