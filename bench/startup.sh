#!/bin/sh
# What corvane-run costs before it runs anything: the CPU time (user + sys)
# of a one-line script, run N times by each runner given, in turn, so that a
# busy machine weighs on every runner alike. Prints the median, mean and
# least CPU time of each runner in milliseconds. The line is "print(1);"
# unless -e gives another (-e 'print(Box.sn());': a run that loads Qt).
# usage: bench/startup.sh [-n N] [-e LINE] RUNNER... (default: build/cli/corvane-run, N=50)
set -eu
runs=50
line='print(1);'
while [ "$#" -gt 0 ]; do
  case "$1" in
    -n) runs=$2; shift 2 ;;
    -e) line=$2; shift 2 ;;
    *) break ;;
  esac
done
[ "$#" -gt 0 ] || set -- build/cli/corvane-run
exec python3 - "$runs" "$line" "$@" <<'PY'
import os, statistics, subprocess, sys, tempfile

runs, line, runners = int(sys.argv[1]), sys.argv[2], [os.path.abspath(r) for r in sys.argv[3:]]
with tempfile.TemporaryDirectory() as scratch:
    script = os.path.join(scratch, "one.js")
    with open(script, "w") as f:
        f.write(line + "\n")
    cpu = {r: [] for r in runners}
    for _ in range(runs):
        for runner in runners:
            child = subprocess.Popen([runner, script], stdout=subprocess.DEVNULL, cwd=scratch)
            _, status, usage = os.wait4(child.pid, 0)
            if status != 0:
                sys.exit(f"{runner} failed on a one-line script (status {status})")
            cpu[runner].append((usage.ru_utime + usage.ru_stime) * 1000)
for runner, ms in cpu.items():
    print(f"{runner}: cpu median {statistics.median(ms):.1f} ms, mean {statistics.mean(ms):.1f} ms, "
          f"least {min(ms):.1f} ms ({len(ms)} runs)")
PY
