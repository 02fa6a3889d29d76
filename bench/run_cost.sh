#!/bin/sh
# Compares what a plain run costs with two corvane-run builds (for example
# before and after a change to the runtime's hooks): bench/event_rate.js,
# a million UART sends and a thousand timer records, run N times by each
# build in turn. Prints the median and the least wall and CPU time of each.
# usage: bench/run_cost.sh OLD_RUNNER NEW_RUNNER [N]
set -eu
old=$1
new=$2
runs=${3:-7}
script=$(dirname "$0")/event_rate.js
out=$(mktemp)
trap 'rm -f "$out"' EXIT
i=0
while [ "$i" -lt "$runs" ]; do
  for which in old new; do
    eval runner=\$$which
    /usr/bin/time -f "$which %e %U %S" -a -o "$out" "$runner" "$script" > /dev/null
  done
  i=$((i + 1))
done
python3 - "$out" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
for which in ("old", "new"):
    wall = [float(r[1]) for r in rows if r[0] == which]
    cpu = [float(r[2]) + float(r[3]) for r in rows if r[0] == which]
    print(f"{which}: wall median {statistics.median(wall):.2f} s, least {min(wall):.2f} s; "
          f"cpu median {statistics.median(cpu):.3f} s, least {min(cpu):.3f} s ({len(wall)} runs)")
PY
