#!/usr/bin/env python3
"""Runs the benchmark scripts on Corvane, Duktape, MuJS and QuickJS.

Each script prints one line that must read the same on every engine (trailing
blanks aside: the box's print ends every value with a space). The peers get
copies with `var` for `let` and bench/peer_prelude.js in front (they have no
Bytes type). A round runs every script once on each engine in turn; a
script's ratio is Corvane's CPU time (user + system) over the faster peer's
in that round, so a machine that speeds up or slows down between rounds
moves both sides alike. The table shows each engine's median CPU time, the
median of the round ratios with its spread, and the geometric mean of the
median ratios. QuickJS gets a ratio of its own (Corvane's CPU time over
its own in the same round). The last column is the peak memory of Corvane's
runner.

  bench/peers.py [--rounds N] [--scripts DIR]... [--corvane [LABEL=]CMD]... [--bare] [--only NAME]...

By default Corvane is the product's corvane-run, built in build/ as ./run.sh
builds it (start-up included: that is what users run). --bare builds the
bare-engine runner bench_corvane_script in build-bench/ instead. Missing
peers are installed from Debian (packages duktape and mujs) and QuickJS is
built from ../shared/peers/ into build-peers/; the product itself never
depends on them.
"""

import argparse
import math
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = pathlib.Path(__file__).resolve().parent.parent
BENCH = REPO / "bench"
PEERS = ("duk", "mujs")  # the ratio is to the faster of these
QUICKJS_BUILDER = REPO.parent / "shared" / "peers" / "build-quickjs.sh"
TIME = os.access("/usr/bin/time", os.X_OK)


def ensure_peers():
    missing = [pkg for cmd, pkg in (("duk", "duktape"), ("mujs", "mujs")) if not shutil.which(cmd)]
    if not missing:
        return
    print("installing " + " ".join(missing) + " from Debian", file=sys.stderr)
    sudo = [] if os.geteuid() == 0 else ["sudo"]
    subprocess.run(sudo + ["apt-get", "install", "-y", "--no-install-recommends"] + missing, check=True)


def ensure_quickjs():
    """The qjs binary, built from the tarball beside its build script (None when that is missing)."""
    if not QUICKJS_BUILDER.exists():
        print("no QuickJS: %s is missing" % QUICKJS_BUILDER, file=sys.stderr)
        return None
    out = subprocess.run([str(QUICKJS_BUILDER), str(REPO / "build-peers")], check=True, stdout=subprocess.PIPE)
    return out.stdout.decode().strip().splitlines()[-1]


def build(folder, build_type, target, binary):
    """Configures and builds one target; returns the command that runs it."""
    build_dir = REPO / folder
    subprocess.run(["cmake", "-S", str(REPO), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=" + build_type],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", target], check=True, stdout=subprocess.DEVNULL)
    return [str(build_dir / binary)]


def build_product():
    """corvane-run as ./run.sh builds it."""
    return build("build", "RelWithDebInfo", "corvane-run", "cli/corvane-run")


def build_bare():
    return build("build-bench", "Release", "bench_corvane_script", "bench/bench_corvane_script")


def run_once(cmd):
    """Returns (stdout, cpu seconds, peak RSS in kB) of one run of cmd.

    The peak comes from /usr/bin/time, which forks from a small process: a
    child forked from Python would inherit Python's own peak."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile(mode="r") as peak:
        timed = ["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd if TIME else cmd
        proc = subprocess.Popen(timed, stdout=out, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        proc.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        text = out.read().decode("latin-1")
        if proc.returncode != 0:
            text += "\n[exit %d] %s" % (proc.returncode, err.read().decode("latin-1").strip())
        rss = peak.read().strip().splitlines()
    return text, usage.ru_utime + usage.ru_stime, int(rss[-1]) if rss and rss[-1].isdigit() else 0


def normalized(text):
    """The script's own output: trailing blanks and corvane-run's run markers dropped."""
    lines = (line.rstrip() for line in text.strip().splitlines())
    return "\n".join(line for line in lines if line not in ("SCRIPT BEGIN", "SCRIPT END"))


def peer_copy(script, tmp):
    """The peers' version of a script: `var` for `let`, the prelude in front."""
    copy = tmp / script.name
    copy.write_text((BENCH / "peer_prelude.js").read_text() + script.read_text().replace("let ", "var "))
    return copy


def geometric_mean(values):
    return math.exp(sum(math.log(max(v, 1e-9)) for v in values) / len(values))


def measure(scripts, corvanes, qjs, rounds, tmp, progress=True):
    """Runs every script `rounds` times on each engine, engines in turn.

    `corvanes` maps a label to a command; each Corvane build gets its own
    ratios against the peers' times of the same round. Returns {script name:
    {"cpu": {engine: [s]}, "ratio": {label: [r]}, "ratio_qjs": {label: [r]},
    "rss": {label: [kB]}, "outputs": {engine: text}}}."""
    results = {}
    commands = {}
    for script in scripts:
        copy = peer_copy(script, tmp)
        engines = {label: cmd + [str(script)] for label, cmd in corvanes.items()}
        engines.update({"duk": ["duk", str(copy)], "mujs": ["mujs", str(copy)]})
        if qjs:
            engines["qjs"] = [qjs, str(copy)]
        commands[script.name] = engines
        results[script.name] = {"cpu": {n: [] for n in engines}, "ratio": {c: [] for c in corvanes},
                                "ratio_qjs": {c: [] for c in corvanes}, "rss": {c: [] for c in corvanes},
                                "outputs": {}}
    for r in range(rounds):
        if progress:
            print("round %d of %d" % (r + 1, rounds), file=sys.stderr)
        for name, engines in commands.items():
            res = results[name]
            cpu = {}
            for engine, cmd in engines.items():
                out, seconds, rss = run_once(cmd)
                res["outputs"].setdefault(engine, out)
                res["cpu"][engine].append(seconds)
                cpu[engine] = seconds
                if engine in corvanes:
                    res["rss"][engine].append(rss)
            for label in corvanes:
                res["ratio"][label].append(cpu[label] / max(min(cpu[p] for p in PEERS), 1e-6))
                if "qjs" in cpu:
                    res["ratio_qjs"][label].append(cpu[label] / max(cpu["qjs"], 1e-6))
    return results


def print_table(results, label):
    """One Corvane build's table; False when an engine printed something else."""
    ok = True
    print("%s\n%-20s %36s   %-22s %-15s %9s  %s" %
          (label, "", "median cpu s", "ratio to faster peer", "ratio to qjs", "corvane", ""))
    print("%-20s %8s %8s %8s %8s   %6s %15s %6s %8s %9s  %s" %
          ("script", "corvane", "duk", "mujs", "qjs", "median", "min..max", "median", "max", "peak kB", "output"))
    medians = []
    medians_qjs = []
    for name, res in results.items():
        outputs = {n: o for n, o in res["outputs"].items() if n == label or n in PEERS + ("qjs",)}
        reference = normalized(outputs[label])
        same = all(normalized(o) == reference for o in outputs.values())
        if not same:
            ok = False
            for engine, out in outputs.items():
                print("  %-8s %s: %r" % (engine, name, normalized(out)), file=sys.stderr)
        cpu = {n: statistics.median(v) for n, v in res["cpu"].items()}
        ratios, ratios_qjs = res["ratio"][label], res["ratio_qjs"][label]
        ratio = statistics.median(ratios)
        medians.append(ratio)
        ratio_qjs = statistics.median(ratios_qjs) if ratios_qjs else float("nan")
        if ratios_qjs:
            medians_qjs.append(ratio_qjs)
        print("%-20s %8.3f %8.3f %8.3f %8.3f   %6.2f %7.2f..%-7.2f %6.2f %8.2f %9d  %s" %
              (name, cpu[label], cpu["duk"], cpu["mujs"], cpu.get("qjs", float("nan")), ratio,
               min(ratios), max(ratios), ratio_qjs, max(ratios_qjs or [float("nan")]),
               max(res["rss"][label]), reference if same else "MISMATCH"))
    print("%-20s %35s   %6.2f %15s %6.2f" % ("geometric mean", "", geometric_mean(medians), "",
                                             geometric_mean(medians_qjs) if medians_qjs else float("nan")))
    return ok


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", "--runs", type=int, default=7)
    ap.add_argument("--scripts", action="append", help="folder of .js scripts (default bench/scripts)")
    ap.add_argument("--only", action="append", help="run only the scripts with these names (without .js)")
    ap.add_argument("--corvane", action="append",
                    help="command that runs a script file on Corvane (default: corvane-run from build/); "
                         "repeat it to measure several builds in the same rounds, each labelled by its "
                         "command's file name or by LABEL=COMMAND")
    ap.add_argument("--bare", action="store_true", help="measure the bare-engine runner instead of corvane-run")
    ap.add_argument("--no-quickjs", action="store_true", help="leave QuickJS out")
    args = ap.parse_args()

    ensure_peers()
    qjs = None if args.no_quickjs else ensure_quickjs()
    if args.corvane:
        corvanes = {}
        for given in args.corvane:
            label, _, command = given.rpartition("=") if "=" in given.split()[0] else ("", "", given)
            cmd = command.split()
            corvanes[label or pathlib.Path(cmd[0]).name] = cmd
    else:
        corvanes = {"corvane": build_bare() if args.bare else build_product()}
    folders = args.scripts or [str(BENCH / "scripts")]
    # A script with a world file beside it is a box with devices and peers
    # (bench/virtual_day.sh's): the peers cannot run it, and alone it never ends.
    scripts = sorted(s for f in folders for s in pathlib.Path(f).glob("*.js") if not s.with_suffix(".yaml").exists())
    if args.only:
        scripts = [s for s in scripts if s.stem in args.only]
    if not scripts:
        sys.exit("no scripts in " + ", ".join(folders))

    tmp = pathlib.Path(tempfile.mkdtemp(prefix="corvane-peers-"))
    started = time.monotonic()
    results = measure(scripts, corvanes, qjs, args.rounds, tmp)
    shutil.rmtree(tmp, ignore_errors=True)

    ok = True
    for label in corvanes:
        ok = print_table(results, label) and ok
    print("ratio = corvane cpu / faster peer cpu in the same round (below 1: corvane is faster); "
          "%d rounds, engines in turn; %.0f s" % (args.rounds, time.monotonic() - started))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
