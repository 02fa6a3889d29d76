#!/bin/sh
# What box time costs in a virtual run: bench/scripts/virtual_day.js (a meter
# read every 10 s, a publish every 60 s) on its world for 6, 12 and 24 hours
# of box time, N runs each. Prints the least and the median CPU time (user +
# system) per length, and the CPU time per box hour, to show how it grows.
# usage: bench/virtual_day.sh RUNNER [N]
set -eu
runner=$1
runs=${2:-3}
here=$(dirname "$0")
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for hours in 6 12 24; do
  i=0
  while [ "$i" -lt "$runs" ]; do
    /usr/bin/time -f "$hours %e %U %S" -a -o "$out" "$runner" --clock virtual --world "$here/scripts/virtual_day.yaml" \
      --timeout $((hours * 3600)) "$here/scripts/virtual_day.js" > /dev/null || true
    i=$((i + 1))
  done
done
python3 - "$out" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line[0].isdigit()]
for hours in ("6", "12", "24"):
    cpu = [float(r[2]) + float(r[3]) for r in rows if r[0] == hours]
    wall = [float(r[1]) for r in rows if r[0] == hours]
    print(f"{hours:>2} h of box time: cpu least {min(cpu):.2f} s, median {statistics.median(cpu):.2f} s "
          f"({min(cpu) / int(hours) * 1000:.0f} ms a box hour); wall median {statistics.median(wall):.2f} s")
PY
