#!/usr/bin/env bash
# Rewrites the reference files under tests/references from the show and the
# player as they stand: show.txt from hazeloop-framehash, one set-up after
# the other, and player.txt from hazeloop_player_references. Builds the
# release build first if needed. Run it only when the output is meant to
# change, and say in the commit that rewrites the files why it changed.
#   scripts/update-references.sh [-j N]   (N: parallel runs, default 8)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=8
if [ "${1:-}" = "-j" ] && [ -n "${2:-}" ]; then jobs=$2; fi

cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target hazeloop-framehash hazeloop_player_references
bin=build/release
framehash=$bin/src/framehash/hazeloop-framehash
players=$bin/tests/references/hazeloop_player_references
refs=tests/references

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The set-ups run side by side, each in its own process (a program's
# globals start fresh only with a new process), and are joined in the order
# of the set-up table.
"$framehash" --setups >"$tmp/setups"
cut -d' ' -f1 "$tmp/setups" |
  xargs -P "$jobs" -I{} sh -c '"$1" --setup "$2" >"$3/$2.lines"' sh "$framehash" {} "$tmp"
{
  echo "# The show's reference lines: scripts/update-references.sh writes them and"
  echo "# tests/references/README.md describes them. The set-ups and their options:"
  sed 's/^/#   /' "$tmp/setups"
  while read -r label _; do
    cat "$tmp/$label.lines"
  done <"$tmp/setups"
} >"$tmp/show.txt"
"$players" >"$tmp/player.txt"

for f in show.txt player.txt; do
  if [ -f "$refs/$f" ] && cmp -s "$tmp/$f" "$refs/$f"; then
    echo "update-references: $refs/$f unchanged"
  else
    mv "$tmp/$f" "$refs/$f"
    echo "update-references: $refs/$f rewritten ($(grep -vc '^#' "$refs/$f") lines)"
  fi
done
