#!/usr/bin/env python3
"""A world's randomness comes from the run's seed: two virtual runs with the
same --seed give the same log and trace byte for byte, another seed gives
other values.

Usage: seed_runs_test.py CORVANE_RUN"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(runner, seed, out):
    trace = os.path.join(out, f"seed{seed}-{len(os.listdir(out))}.jsonl")
    r = subprocess.run([runner, "--clock", "virtual", "--seed", str(seed), "--adc", "2", "--timeout", "60",
                        "--world", os.path.join(HERE, "seeded.yaml"), "--trace", trace,
                        os.path.join(HERE, "seeded.js")], capture_output=True, text=True, timeout=60)
    if r.returncode != 0 or r.stdout.count("answer ") != 20:
        sys.exit(f"seed {seed}: status {r.returncode}\n{r.stdout}{r.stderr}")
    with open(trace) as f:
        return r.stdout, f.read()


def main():
    runner = sys.argv[1]
    out = tempfile.mkdtemp(prefix="corvane-seed-")
    first, again, other = run(runner, 7, out), run(runner, 7, out), run(runner, 8, out)
    if first != again:
        sys.exit("two runs with --seed 7 differ:\n" + first[0] + "\n" + again[0])
    # Another seed: other noise in the log, other answer times in the trace.
    if first[0] == other[0]:
        sys.exit("--seed 8 gives the same log as --seed 7:\n" + first[0])
    times = lambda trace: [l for l in trace.splitlines() if '"kind":"uart-in"' in l]
    if times(first[1]) == times(other[1]):
        sys.exit("--seed 8 gives the same answer times as --seed 7")
    print("ok")


main()
