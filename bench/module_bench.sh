# Shared by the module benchmarks (mod_vs_xmp.sh, protracker_vs_xmp.sh);
# source it. Commands that each render a module to a WAV file are timed in
# rounds, every command once per round, one after another on one pinned
# core, and each is set beside the first command of its group by the median
# of the rounds' ratios, so that a machine whose speed drifts still gives
# comparable figures: by wall time and by CPU time (user and system, the
# command's own accounting, which a loaded machine disturbs less).
#
#   bench_start USAGE BUILD_DIR [--module FILE] [--before PROGRAM]
#               [--rounds N]          checks for xmp and openmpt123, builds
#                                     hazeloop-mod ($bench_tool), makes the
#                                     work folder ($bench_work, removed at the
#                                     exit) and copies the module there as
#                                     song.mod; sets $bench_before and
#                                     $bench_rounds (default 9)
#   bench_long_module BUILD_DIR OUT   the soundtrack's order list repeated
#                                     over all 128 positions, at speed 3: a
#                                     four-channel module of 491.52 s, the
#                                     one bench_start takes without --module
#   bench_group TITLE                 starts a group (its first command is the
#                                     one the others are set beside)
#   bench_add NAME WAV COMMAND...     a command that writes WAV
#   bench_run ROUNDS                  times every command ROUNDS times
#   bench_report                      a line per command: the WAV's length,
#                                     the median wall and CPU time, seconds
#                                     of audio per second (wall), and how
#                                     many times as fast as it its group's
#                                     first is
#
# BENCH_CPU names the core (default: the last one), or the cores (12-14).
# The WAV files go to a new folder in TMPDIR: a RAM-backed one
# (TMPDIR=/dev/shm) keeps the disk's writeback, shared with whatever else
# runs, out of the times.

for program in sox awk; do
  command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 69; }
done

bench_cpu=${BENCH_CPU:-$(($(nproc) - 1))}
bench_pin=()
if command -v taskset >/dev/null; then bench_pin=(taskset -c "$bench_cpu"); fi

bench_source=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bench_long_module() {
  local build=$1 out=$2
  cmake --build "$build" --target hazeloop-modbuild >/dev/null
  # The order lines give way to 128 positions that cycle through them;
  # every speed command becomes speed 3, and the opening's first row sets
  # it too, so that every row takes three ticks.
  awk '
    /^order / { for (i = 2; i <= NF; ++i) orders[n++] = $i; next }
    / F(0[1-9A-F]|1[0-9A-F])$/ { sub(/ F(0[1-9A-F]|1[0-9A-F])$/, " F03") }
    { print }
    /^track dawn_drums$/ { print "  0  F03" }
    END {
      for (i = 0; i < 128; ++i) {
        line = line " " orders[i % n]
        if (i % 8 == 7) { print "order" line; line = "" }
      }
    }' "$bench_source/data/module/score.txt" >"$out.score.txt"
  "$build/tools/modbuild/hazeloop-modbuild" --samples "$bench_source/data/module/samples.txt" \
    --score "$out.score.txt" --mod "$out" >/dev/null
  rm -f "$out.score.txt"
}

bench_start() {
  local usage=$1 build=${2:-} module=
  [[ -n $build ]] || { echo "usage: $usage" >&2; exit 64; }
  shift 2
  bench_before= bench_rounds=9
  while (($#)); do
    case $1 in
      --module) module=$(realpath "$2") ;;
      --before) bench_before=$(realpath "$2") ;;
      --rounds) bench_rounds=$2 ;;
      *) echo "usage: $usage" >&2; exit 64 ;;
    esac
    shift 2
  done
  for program in xmp openmpt123; do
    command -v "$program" >/dev/null || { echo "$program is not installed" >&2; exit 69; }
  done
  bench_tool=$build/hazeloop-mod
  cmake --build "$build" --target hazeloop-mod >/dev/null
  bench_work=$(mktemp -d)
  trap 'rm -rf "$bench_work"' EXIT
  if [[ -n $module ]]; then
    cp "$module" "$bench_work/song.mod"
  else
    bench_long_module "$build" "$bench_work/song.mod"
  fi
}

bench_names=() bench_wavs=() bench_commands=() bench_groups=() bench_titles=()
bench_group() {
  bench_titles+=("$1")
}
bench_add() {
  local name=$1 wav=$2
  shift 2
  bench_names+=("$name")
  bench_wavs+=("$wav")
  bench_commands+=("$(printf '%q ' "$@")")
  bench_groups+=($((${#bench_titles[@]} - 1)))
}

bench_times=() bench_cpus=()  # per command: one figure per round, space-separated
bench_run() {
  local rounds=$1 round i t0 t1 cpu
  for i in "${!bench_names[@]}"; do bench_times[i]="" bench_cpus[i]=""; done
  # Round 0 is not counted: it brings the programs and the module into the
  # page cache.
  for ((round = 0; round <= rounds; ++round)); do
    for i in "${!bench_names[@]}"; do
      rm -f "${bench_wavs[i]}"
      t0=$EPOCHREALTIME
      # The subshell's `times` gives its children's user and system time,
      # the command's own accounting, which a loaded machine disturbs less
      # than the wall time.
      # (`times` itself stays out of a pipe: a forked shell has no children.)
      cpu=$(
        eval "${bench_pin[*]} ${bench_commands[i]}" >/dev/null 2>&1 </dev/null || exit 1
        times
      ) || { echo "failed: ${bench_names[i]}" >&2; exit 1; }
      t1=$EPOCHREALTIME
      cpu=$(awk 'NR == 2 { for (k = 1; k <= 2; ++k) { split($k, p, /[ms]/); c += 60 * p[1] + p[2] } printf "%.3f", c }' <<<"$cpu")
      ((round == 0)) && continue
      bench_times[i]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') "
      bench_cpus[i]+="$cpu "
    done
  done
}

bench_report() {
  local i first=0 group=-1 length length_first
  echo "$(nproc) cores; every command pinned to core(s) $bench_cpu; medians of the rounds"
  for i in "${!bench_names[@]}"; do
    if ((bench_groups[i] != group)); then
      group=${bench_groups[i]}
      first=$i
      echo "${bench_titles[group]}"
      printf '  %-32s %8s %8s %8s %10s  %s\n' "" "audio s" "wall s" "cpu s" "audio s/s" \
        "the first is this many times as fast: wall, cpu (range)"
    fi
    length=$(sox --i -D "${bench_wavs[i]}")
    length_first=$(sox --i -D "${bench_wavs[first]}")
    awk -v name="${bench_names[i]}" -v a="$length" -v af="$length_first" \
      -v t="${bench_times[i]}" -v tf="${bench_times[first]}" \
      -v c="${bench_cpus[i]}" -v cf="${bench_cpus[first]}" -v me="$i" -v f="$first" '
      function median(v, n,   i, j, x) {
        for (i = 2; i <= n; ++i) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; --j) v[j + 1] = v[j]; v[j + 1] = x }
        return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      }
      # The median of the rounds ratios (audio per second of the first over
      # that of this one), with their range.
      function ratio(mine, firsts,   n, k, ms, fs, r, lo, hi) {
        n = split(mine, ms, " "); split(firsts, fs, " ")
        for (k = 1; k <= n; ++k) r[k] = (af / fs[k]) / (a / ms[k])
        lo = hi = r[1]; for (k = 2; k <= n; ++k) { if (r[k] < lo) lo = r[k]; if (r[k] > hi) hi = r[k] }
        return sprintf("%.2f (%.2f-%.2f)", median(r, n), lo, hi)
      }
      BEGIN {
        n = split(t, ts, " "); split(c, cs, " ")
        m = median(ts, n)
        line = sprintf("  %-32s %8.2f %8.4f %8.3f %10.0f", name, a, m, median(cs, n), a / m)
        if (me != f) line = line "  " ratio(t, tf) ", " ratio(c, cf)
        print line
      }'
  done
}
