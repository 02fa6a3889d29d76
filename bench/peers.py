#!/usr/bin/env python3
"""Runs the shared benchmark scripts on Corvane's engine, Duktape and MuJS.

Each script prints one line that must read the same on every engine (trailing
blanks aside: the box's print ends every value with a space). For each script
the engines take turns, run after run, and the table shows the median wall
time and the median CPU time (user + system) of each, and Corvane's ratio to
the faster peer. On a busy machine the CPU column is the steadier one.

  bench/peers.py [--runs N] [--scripts DIR] [--corvane CMD]

Without --corvane the bare-engine runner bench_corvane_script is built in
build-bench/. Missing peers are installed from Debian (packages duktape and
mujs); the product itself never depends on them.
"""

import argparse
import os
import pathlib
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parent.parent


def ensure_peers():
    missing = [pkg for cmd, pkg in (("duk", "duktape"), ("mujs", "mujs")) if not shutil.which(cmd)]
    if not missing:
        return
    print("installing " + " ".join(missing) + " from Debian", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True)


def build_corvane():
    build = REPO / "build-bench"
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build), "--target", "bench_corvane_script"], check=True,
                   stdout=subprocess.DEVNULL)
    return [str(build / "bench" / "bench_corvane_script")]


def run_once(cmd):
    """Returns (stdout, wall seconds, cpu seconds) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    out = proc.stdout.decode("latin-1")
    if proc.returncode != 0:
        out += "\n[exit %d] %s" % (proc.returncode, proc.stderr.decode("latin-1").strip())
    return out, wall, cpu


def normalized(text):
    return "\n".join(line.rstrip() for line in text.strip().splitlines())


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--scripts", default=str(REPO.parent / "shared" / "bench" / "scripts"))
    ap.add_argument("--corvane", help="command that runs a script file on Corvane (default: build the bare runner)")
    args = ap.parse_args()

    ensure_peers()
    corvane = args.corvane.split() if args.corvane else build_corvane()
    scripts = sorted(pathlib.Path(args.scripts).glob("*.js"))
    if not scripts:
        sys.exit("no scripts in " + args.scripts)

    # The peers lack `let`; they get copies with `var`.
    tmp = pathlib.Path(tempfile.mkdtemp(prefix="corvane-peers-"))
    ok = True
    rows = []
    for script in scripts:
        peer_copy = tmp / script.name
        peer_copy.write_text(script.read_text().replace("let ", "var "))
        engines = {
            "corvane": corvane + [str(script)],
            "duk": ["duk", str(peer_copy)],
            "mujs": ["mujs", str(peer_copy)],
        }
        walls = {name: [] for name in engines}
        cpus = {name: [] for name in engines}
        outputs = {}
        for _ in range(args.runs):
            for name, cmd in engines.items():
                out, wall, cpu = run_once(cmd)
                outputs.setdefault(name, out)
                walls[name].append(wall)
                cpus[name].append(cpu)
        reference = normalized(outputs["corvane"])
        same = all(normalized(o) == reference for o in outputs.values())
        if not same:
            ok = False
            for name, out in outputs.items():
                print("  %-8s %s: %r" % (name, script.name, normalized(out)), file=sys.stderr)
        wall = {n: statistics.median(v) for n, v in walls.items()}
        cpu = {n: statistics.median(v) for n, v in cpus.items()}
        rows.append((script.name, wall, cpu, same, reference))

    print("%-22s %27s   %27s   %s" % ("", "median wall s", "median cpu s", ""))
    print("%-22s %8s %8s %8s %6s %8s %8s %8s %6s  %s" %
          ("script", "corvane", "duk", "mujs", "ratio", "corvane", "duk", "mujs", "ratio", "output"))
    for name, wall, cpu, same, reference in rows:
        wr = wall["corvane"] / min(wall["duk"], wall["mujs"])
        cr = cpu["corvane"] / max(min(cpu["duk"], cpu["mujs"]), 1e-6)
        print("%-22s %8.3f %8.3f %8.3f %6.2f %8.3f %8.3f %8.3f %6.2f  %s" %
              (name, wall["corvane"], wall["duk"], wall["mujs"], wr, cpu["corvane"], cpu["duk"], cpu["mujs"], cr,
               reference if same else "MISMATCH"))
    print("ratio = corvane / faster peer (below 1: corvane is faster); %d runs each, taking turns" % args.runs)
    shutil.rmtree(tmp, ignore_errors=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
