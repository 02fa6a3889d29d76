#!/usr/bin/env python3
"""Runs the box-script examples of one manual page and compares their logs.

An example is a fenced block whose info string is `js box` (optionally
followed by corvane-run options, e.g. `js box --adc 2 --timeout 1`), directly
followed by a `log` block holding the exact standard output of corvane-run
(line ends written as plain newlines). Other fences are prose and not run.

A page that holds the comment OPTIONS_MARK must name every option that
`corvane-run --help` lists, so the runner's page cannot fall behind it.

usage: check_examples.py [--write] RUNNER PAGE.md
  --write  put the real logs into the page instead of comparing (then read
           every changed log before committing it)
"""
import difflib
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^(`{3,})\s*(.*)$")
OPTIONS_MARK = "<!-- check: every option of corvane-run --help is on this page -->"


def blocks(text):
    """Yields (info, body, line, end) for every fenced block of a Markdown
    text; line is the first body line, end the index of the closing fence."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, info, start = m.group(1), m.group(2).strip(), i + 1
        i += 1
        body = []
        while i < len(lines) and lines[i].rstrip() != fence:
            body.append(lines[i])
            i += 1
        yield info, "\n".join(body) + "\n", start, i
        i += 1


def examples(text):
    """Pairs each `js box` block with the `log` block that follows it."""
    found = list(blocks(text))
    for n, (info, body, line, end) in enumerate(found):
        words = info.split(None, 2)
        if words[:2] != ["js", "box"]:
            continue
        options = shlex.split(words[2]) if len(words) > 2 else []
        nxt = found[n + 1] if n + 1 < len(found) else None
        has_log = nxt is not None and nxt[0] == "log"
        expected = nxt[1] if has_log else None
        # Where the log's body lies (lines [first, last)), or where to insert one.
        span = (nxt[2], nxt[3]) if has_log else (end + 1, None)
        yield line, body, options, expected, span


def run(runner, script, options, work):
    path = os.path.join(work, "example.js")
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    storage = os.path.join(work, "storage")
    os.makedirs(storage, exist_ok=True)
    cmd = [runner, "--storage", storage] + options + ["example.js"]
    done = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    return done.stdout.replace(b"\r\n", b"\n").decode("utf-8", "surrogateescape")


def missing_options(runner, text):
    usage = subprocess.run([runner, "--help"], stdout=subprocess.PIPE, text=True, timeout=60).stdout
    listed = set(re.findall(r"^  (--[a-z][a-z-]*)", usage, re.M)) | {"--help"}
    named = set(re.findall(r"(--[a-z][a-z-]*)", text))
    missing = sorted(listed - named)
    for option in missing:
        print(f"corvane-run {option} is not on this page")
    return len(missing)


def write(runner, page, text):
    lines = text.split("\n")
    edits = []
    for line, script, options, expected, span in examples(text):
        with tempfile.TemporaryDirectory() as work:
            got = run(runner, script, options, work)
        edits.append((span, got.rstrip("\n").split("\n")))
    for (first, last), log in reversed(edits):
        if last is None:
            lines[first:first] = ["```log"] + log + ["```"]
        else:
            lines[first:last] = log
    with open(page, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    print(f"{os.path.basename(page)}: {len(edits)} logs written")
    return 0


def main():
    args = sys.argv[1:]
    writing = args[:1] == ["--write"]
    runner, page = os.path.abspath(args[-2]), args[-1]
    with open(page, encoding="utf-8") as f:
        text = f.read()
    if writing:
        return write(runner, page, text)
    failures = count = 0
    if OPTIONS_MARK in text:
        failures += missing_options(runner, text)
    for line, script, options, expected, span in examples(text):
        count += 1
        where = f"{os.path.basename(page)}:{line}"
        if expected is None:
            print(f"{where}: a box example needs a log block right after it")
            failures += 1
            continue
        with tempfile.TemporaryDirectory() as work:
            got = run(runner, script, options, work)
        if got != expected:
            failures += 1
            print(f"{where}: the log differs from the manual")
            sys.stdout.writelines(difflib.unified_diff(
                expected.splitlines(True), got.splitlines(True), "manual", "corvane-run"))
    print(f"{os.path.basename(page)}: {count} examples, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
