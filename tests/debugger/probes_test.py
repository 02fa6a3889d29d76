#!/usr/bin/env python3
"""corvane-run --coverage and --profile on real runs: an untaken branch
counts 0 and a loop body its iterations, two runs merge into one tracefile
that genhtml renders, no line past the file's end; a profile names two hot
functions in proportion, each a frame of its own above its lines.

  probes_test.py CORVANE_RUN
"""

import os
import re
import subprocess
import sys
import tempfile

RUN = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))


def run(*args):
    p = subprocess.run([RUN, *args], capture_output=True, text=True, timeout=60)
    assert p.returncode == 0, (args, p.returncode, p.stdout, p.stderr)
    return p


def records(path):
    text = open(path).read()
    assert text.count("end_of_record") == 1, text
    da = {int(l): int(n) for l, n in re.findall(r"^DA:(\d+),(\d+)$", text, re.M)}
    fnda = {name: int(n) for n, name in re.findall(r"^FNDA:(\d+),(.+)$", text, re.M)}
    return text, da, fnda


with tempfile.TemporaryDirectory() as tmp:
    script = os.path.join(HERE, "coverage_target.js")
    info = os.path.join(tmp, "cover.info")
    run("--coverage", info, script)
    text, da, fnda = records(info)
    assert "SF:" + script in text, text
    # Loop body 3 times, the function's line once per call, the branch never.
    assert (da[3], da[6], da[9], da[10], da[12]) == (3, 3, 0, 0, 1), da
    assert fnda == {"count": 3}, fnda
    # No line past the text's end (it ends with a newline).
    assert max(da) == len(open(script).read().splitlines()), da
    assert re.search(r"^LH:(\d+)$", text, re.M).group(1) == str(sum(1 for n in da.values() if n)), text

    # A second run merges into the same file.
    run("--coverage", info, script)
    _, da2, fnda2 = records(info)
    assert da2 == {line: 2 * n for line, n in da.items()} and fnda2 == {"count": 6}, (da2, fnda2)
    html = subprocess.run(["genhtml", "-q", "-o", os.path.join(tmp, "html"), info], capture_output=True, text=True)
    assert html.returncode == 0, html.stderr
    assert os.path.exists(os.path.join(tmp, "html", "index.html"))

    folded = os.path.join(tmp, "profile.folded")
    p = run("--profile", folded, "--profile-lines", os.path.join(HERE, "profile_target.js"))
    per_function = {}
    for line in open(folded):
        stack, count = line.rsplit(" ", 1)
        frames = stack.split(";")
        assert frames[0].split(":")[0] == "profile_target.js", line
        # A frame per function, then its line: "...;heavy;heavy:3".
        leaf = frames[-1].rsplit(":", 1)[0]
        assert len(frames) >= 2 and frames[-2] == leaf, line
        per_function[leaf] = per_function.get(leaf, 0) + int(count)
    # heavy loops three times as often as light.
    ratio = per_function["heavy"] / per_function["light"]
    assert 2.7 < ratio < 3.3, per_function
    hottest = p.stderr.splitlines()
    assert hottest[0].startswith("hottest lines") and hottest[1].startswith("profile_target.js:3 "), p.stderr
    assert len(hottest) <= 11, p.stderr
print("ok")
