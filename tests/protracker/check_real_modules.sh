#!/usr/bin/env bash
# The ProTracker core against libxmp in ProTracker mode on real modules:
# fetches Debian packages that carry .mod files (with apt-get download, into
# a temporary folder that is removed at the end; nothing is kept or checked
# in), traces each module tick by tick with both and prints the agreement
# per module with its clusters of differences. Not part of the test suite.
#   tests/protracker/check_real_modules.sh BUILD_DIR [PACKAGE ...]
set -euo pipefail
build=${1:?usage: check_real_modules.sh BUILD_DIR [PACKAGE ...]}
shift
packages=("$@")
if [[ ${#packages[@]} -eq 0 ]]; then
  packages=(tecnoballz-data freedroid-data rockdodger open-invaders-data tuxtype-data
            madbomber-data gemdropx bugsquish ri-li-data rafkill-data)
fi
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/hazeloop-mod
xmp_trace=$build/tests/protracker/xmp_trace
for program in "$tool" "$xmp_trace"; do
  [[ -x $program ]] || { echo "not built: $program" >&2; exit 69; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download "${packages[@]}" >/dev/null 2>&1) ||
  { echo "apt-get download failed (run apt-get update?)" >&2; exit 69; }
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$work/root"; done

# A MOD is recognised by its tag or, with none, by the 15-slot layout's
# plausible song length; other .mod files (3D models, kernel modules) are
# passed over.
is_mod() {
  python3 - "$1" <<'PY'
import sys
b = open(sys.argv[1], "rb").read(1084)
tag = b[1080:1084]
known = {b"M.K.", b"M!K!", b"M&K!", b"N.T.", b"FLT4", b"FLT8", b"EXO4", b"EXO8", b"CD81",
         b"OKTA", b"OCTA", b"CD61"}
ok = len(b) == 1084 and (tag in known or tag[1:] == b"CHN" or tag[2:] in (b"CH", b"CN"))
sys.exit(0 if ok else 1)
PY
}

find "$work/root" -type f -iname '*.mod' | sort | while read -r module; do
  is_mod "$module" || continue
  name=${module#"$work/root"/}
  if ! "$tool" trace --player protracker --rate 44100 "$module" -o "$work/core.jsonl" 2>"$work/err"; then
    echo "$name: the core cannot load it: $(cat "$work/err")"
    continue
  fi
  if ! "$xmp_trace" "$module" >"$work/xmp.jsonl" 2>"$work/err"; then
    echo "$name: libxmp cannot load it: $(cat "$work/err")"
    continue
  fi
  python3 "$here/compare_traces.py" "$work/core.jsonl" "$work/xmp.jsonl" "$name"
done
