#!/usr/bin/env bash
# A long run of the module player's fuzz target:
#   tests/fuzz/run_long.sh BUILD_DIR [SECONDS]   (default 900 s)
# BUILD_DIR is a fuzz build (cmake --preset fuzz, or -DHAZELOOP_FUZZ=ON with
# clang-14). The corpus grows in BUILD_DIR/tests/fuzz/corpus-long; crashes
# land in BUILD_DIR/tests/fuzz/artifacts; the log ends with the figures.
set -euo pipefail
build=${1:?usage: run_long.sh BUILD_DIR [SECONDS]}
seconds=${2:-900}
dir=$build/tests/fuzz
mkdir -p "$dir/corpus-long" "$dir/artifacts"
"$dir/make_fuzz_seeds" "$dir/corpus-long"
exec "$dir/fuzz_module" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus-long"
