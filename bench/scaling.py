#!/usr/bin/env python3
"""How the engine's cost grows with the work: objects used as dictionaries
(10k, 40k, 160k keys set, then read) and one splice at the front of a dense
array (20k, 80k elements), next to Duktape and MuJS.

Each size runs --rounds times on each engine in turn; the table shows the
median CPU seconds and the growth factor from one size to the next (the
work grows 4x, so linear cost shows about 4).

  bench/scaling.py [--rounds N] [--corvane CMD]
"""

import argparse
import pathlib
import statistics
import sys
import tempfile

import peers

DICT = """let map = {};
let n = %d;
for (let i = 0; i < n; i++) { map["key" + i] = i; }
let sum = 0;
for (let i = 0; i < n; i++) { sum = sum + map["key" + i]; }
print("dict", n, sum);
"""

SPLICE = """let a = [];
let n = %d;
for (let i = 0; i < n; i++) { a.push(i); }
a.splice(0, 1);
print("splice", n, a.length, a[0]);
"""

CASES = [("dict", DICT, (10000, 40000, 160000)), ("splice", SPLICE, (20000, 80000))]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--corvane", help="command that runs a script file on Corvane (default: build the bare runner)")
    args = ap.parse_args()

    peers.ensure_peers()
    corvane = args.corvane.split() if args.corvane else peers.build_corvane()
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="corvane-scaling-"))
    ok = True
    print("%-8s %8s   %9s %7s   %9s %7s   %9s %7s" %
          ("script", "size", "corvane s", "growth", "duk s", "growth", "mujs s", "growth"))
    for name, template, sizes in CASES:
        previous = {}
        for size in sizes:
            script = tmp / ("%s_%d.js" % (name, size))
            script.write_text(template % size)
            res = peers.measure([script], corvane, args.rounds, tmp, progress=False)[script.name]
            outputs = {e: peers.normalized(o) for e, o in res["outputs"].items()}
            if len(set(outputs.values())) != 1:
                ok = False
                print("  outputs differ: %r" % outputs, file=sys.stderr)
            cells = []
            for engine in ("corvane", "duk", "mujs"):
                t = statistics.median(res["cpu"][engine])
                growth = "%7.1f" % (t / max(previous[engine], 1e-3)) if engine in previous else "%7s" % "-"
                cells.append("%9.3f %s" % (t, growth))
                previous[engine] = t
            print("%-8s %8d   %s" % (name, size, "   ".join(cells)))
    print("median CPU seconds of %d runs each, engines in turn; growth = time / time of the size before "
          "(the work grows 4x)" % args.rounds)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
