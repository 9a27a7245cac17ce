#!/bin/sh
# Runs a command on the first N processors that this process may use
# (taskset); skipped (77) where it may use fewer.
#   tests/references/on_cpus.sh N COMMAND [ARG...]
n=$1
shift
cpus=$(python3 -c '
import os, sys
cpus = sorted(os.sched_getaffinity(0))
n = int(sys.argv[1])
print(",".join(map(str, cpus[:n])) if len(cpus) >= n else "")' "$n") || exit 1
if [ -z "$cpus" ]; then
  echo "fewer than $n processors: not run"
  exit 77
fi
exec taskset -c "$cpus" "$@"
