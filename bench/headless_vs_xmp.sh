#!/usr/bin/env bash
# The whole show to a null sink (hazeloop --headless) beside xmp rendering a
# 499-second four-channel module to a WAV file at the show's mixing rate
# (xmp -i nearest -f 45454 -o OUT.wav), on every sound set-up and every CPU
# model. Each round runs xmp and then each program once, back to back on one
# CPU (taskset); the ratio program / xmp of each round is kept, and the
# median and range of the ratios are printed per set-up and program, with
# the show's speed over real time and xmp's seconds of music per second in
# this run. A ratio of 0.76 or below is the show at 500 times real time or
# more where xmp renders 1,900 s of such music per second.
#   bench/headless_vs_xmp.sh [-n RUNS] [--full] PROGRAM... [-- OPTIONS...]
# PROGRAM is build/release/hazeloop; several programs (two builds) are
# measured in the same rounds. With --full, each PROGRAM is a
# hazeloop-framehash (build/release/src/framehash/) run with --lines: the
# whole work of a reference run, every picture and the 48 kHz sound
# digested, where --headless makes neither. RUNS rounds per set-up (default 7); OPTIONS,
# when given, replace the list of set-ups with that one. The CPU is the
# first one this script may run on, or BENCH_CPU. The module is written by
# bench/long_module.py.
set -euo pipefail
runs=7
if [[ ${1:-} == -n ]]; then
  runs=${2:?usage: headless_vs_xmp.sh [-n RUNS] [--full] PROGRAM... [-- OPTIONS...]}
  shift 2
fi
full=0
if [[ ${1:-} == --full ]]; then
  full=1
  shift
fi
programs=()
while (($# > 0)) && [[ $1 != -- ]]; do
  programs+=("$1")
  shift
done
((${#programs[@]} > 0)) || { echo "usage: headless_vs_xmp.sh [-n RUNS] [--full] PROGRAM... [-- OPTIONS...]" >&2; exit 64; }
[[ ${1:-} == -- ]] && shift
command -v xmp >/dev/null || { echo "xmp is not installed" >&2; exit 69; }
here=$(cd "$(dirname "$0")" && pwd)
cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: //; s/[-,].*//')}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/long_module.py" "$work/long.mod"

setups=()
if (($# > 0)); then
  setups=("$*")
else
  for sound in sb16 sbpro sb2 sb200 sb1 gus gus+sb16 speaker lpt; do setups+=("--sound $sound"); done
  for model in 386sx-16 486dx2-66 pentium2-300; do setups+=("--cpu $model"); done
fi

python3 - "$cpu" "$runs" "$work" "$full" "${#programs[@]}" "${programs[@]}" "${setups[@]}" <<'EOF'
import re, statistics, subprocess, sys, time

cpu, runs, work, full, count = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == "1", int(sys.argv[5])
programs, setups = sys.argv[6:6 + count], sys.argv[6 + count:]
mode = ["--lines"] if full else ["--headless"]
pin = ["taskset", "-c", cpu]
xmp = pin + ["xmp", "-i", "nearest", "-f", "45454", "-o", work + "/out.wav", work + "/long.mod"]
MUSIC = 499.2  # seconds in the module


def seconds(command):
    """Wall time of the command; its standard output and error."""
    t0 = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.PIPE if full else subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - t0
    if done.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
    return elapsed, (done.stdout or "") + done.stderr


def show_length(output):
    """The show's own length: from its closing line (M:SS.s of show), or
    from the reference lines' frame count (70.086 retraces a second)."""
    m = re.search(r"(\d+):(\d+\.\d) of show", output)
    if m:
        return int(m.group(1)) * 60 + float(m.group(2))
    m = re.search(r"end frames (\d+)", output)
    return int(m.group(1)) / 70.086 if m else float("nan")


print("pinned to CPU %s, %d rounds per set-up; the ratio is show seconds / xmp seconds" % (cpu, runs))
for i, program in enumerate(programs):
    print("  [%d] %s" % (i, program))
print("%-20s %3s %8s %8s %6s %6s %6s %8s %7s" % (
    "set-up", "", "show s", "xmp s", "ratio", "min", "max", "x real", "xmp s/s"))
worst = [0.0] * len(programs)
for setup in setups:
    times = [[] for _ in programs]
    xmps, length = [], [float("nan")] * len(programs)
    for _ in range(runs):
        xmps.append(seconds(xmp)[0])
        for i, program in enumerate(programs):
            elapsed, output = seconds(pin + [program] + mode + setup.split())
            times[i].append(elapsed)
            length[i] = show_length(output)
    for i in range(len(programs)):
        ratios = [s / x for s, x in zip(times[i], xmps)]
        show = statistics.median(times[i])
        worst[i] = max(worst[i], statistics.median(ratios))
        print("%-20s [%d] %8.3f %8.3f %6.2f %6.2f %6.2f %7.0fx %7.0f" % (
            setup, i, show, statistics.median(xmps), statistics.median(ratios), min(ratios),
            max(ratios), length[i] / show, MUSIC / statistics.median(xmps)))
for i in range(len(programs)):
    print("[%d] worst median ratio %.2f" % (i, worst[i]))
EOF
