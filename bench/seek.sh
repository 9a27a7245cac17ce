#!/usr/bin/env bash
# The seek's cost: going live at 10 s, 50 s and 99 s of the show, each beside
# the whole show to a null sink (--headless) in the same round. A seek loads
# the program afresh and runs it to the retrace with nothing handed out but
# the sound's resamplers, which run all through when the sound is taken (as
# in the window); it is measured as --record-frames DIR --from T --to T+0.02
# (the retrace's picture and its sound: a frame or two and a short WAV).
# Each round runs --headless and then every seek once, back to back on one
# CPU (taskset); the ratio seek / headless of each round is kept, and the
# median and range of the ratios are printed, with the seconds.
#   bench/seek.sh [-n RUNS] PROGRAM [OPTIONS...]
# PROGRAM is build/release/hazeloop; OPTIONS (a set-up: --sound gus) go to
# every run. RUNS rounds (default 9). The CPU is the first one this script
# may run on, or BENCH_CPU, which may name several (12-14: the seek's run
# resamples on threads beside the program's where it has them).
set -euo pipefail
runs=9
if [[ ${1:-} == -n ]]; then
  runs=${2:?usage: seek.sh [-n RUNS] PROGRAM [OPTIONS...]}
  shift 2
fi
program=${1:?usage: seek.sh [-n RUNS] PROGRAM [OPTIONS...]}
shift
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$cpu" "$runs" "$work" "$program" "$@" <<'PY'
import shutil, statistics, subprocess, sys, time

cpu, runs, work, program = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
options = sys.argv[5:]
pin = ["taskset", "-c", cpu]


def seconds(args):
    command = pin + [program] + args + options
    t0 = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - t0
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
    shutil.rmtree(work + "/f", ignore_errors=True)
    return elapsed


seeks = [("%d s" % t, ["--record-frames", work + "/f", "--from", str(t), "--to", "%.2f" % (t + 0.02)])
         for t in (10, 50, 99)]

headless, times = [], [[] for _ in seeks]
for _ in range(runs):
    headless.append(seconds(["--headless"]))
    for i, (_, args) in enumerate(seeks):
        times[i].append(seconds(args))

print("pinned to CPU(s) %s, %d rounds; the ratio is seek seconds / --headless seconds" % (cpu, runs))
print("the whole show --headless: %.3f s (median)" % statistics.median(headless))
print("%-8s %8s %6s %6s %6s" % ("seek to", "s", "ratio", "min", "max"))
for (name, _), ts in zip(seeks, times):
    ratios = [s / h for s, h in zip(ts, headless)]
    print("%-8s %8.3f %6.2f %6.2f %6.2f" % (name, statistics.median(ts), statistics.median(ratios),
                                             min(ratios), max(ratios)))
PY
