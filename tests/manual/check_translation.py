#!/usr/bin/env python3
"""Checks a translated manual page against the English one it translates.

Every fenced block (examples, logs, code, command lines) must be the English
page's, in the same order: the English page's examples run as tests, so a
translation that kept them verbatim shows what the runner really prints. Every
link to another page must name a page of the translation, and a fragment
must name one of that page's headings, as the manual window makes anchors.

usage: check_translation.py ENGLISH.md TRANSLATED.md
"""
import os
import re
import sys

from check_examples import blocks

LINK = re.compile(r"\]\(([^)\s]+)\)")


def fences(text):
    return [(info, body) for info, body, _, _ in blocks(text)]


def prose_lines(text):
    """The page's lines outside fenced blocks, with their numbers."""
    inside = set()
    for _, _, start, end in blocks(text):
        inside.update(range(start - 1, end + 1))
    return [(n + 1, line) for n, line in enumerate(text.split("\n")) if n not in inside]


def slug(heading):
    """The anchor the manual window gives a heading (see ManualBrowser::slug)."""
    text = heading.replace("`", "").replace("**", "").lower()
    return re.sub(r"[^a-z0-9\u0080-\uffff]+", "-", text).strip("-")


def anchors(text):
    return {slug(line.lstrip("#").strip()) for _, line in prose_lines(text) if re.match(r"#{1,6}\s", line)}


def main():
    english, translated = sys.argv[1:3]
    with open(english, encoding="utf-8") as f:
        original = f.read()
    with open(translated, encoding="utf-8") as f:
        text = f.read()
    name, folder = os.path.basename(translated), os.path.dirname(translated)
    problems = []

    ours, theirs = fences(text), fences(original)
    for n, (mine, source) in enumerate(zip(ours, theirs)):
        if mine != source:
            problems.append(f"fenced block {n + 1} differs from {os.path.basename(english)}'s")
            break
    if len(ours) != len(theirs):
        problems.append(f"{len(ours)} fenced blocks, the English page has {len(theirs)}")

    for line, content in prose_lines(text):
        for target in LINK.findall(content):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            page, _, fragment = target.partition("#")
            path = os.path.join(folder, page) if page else translated
            if not os.path.isfile(path):
                problems.append(f"{name}:{line}: {target}: no such page in this translation")
                continue
            with open(path, encoding="utf-8") as f:
                if fragment and fragment not in anchors(f.read()):
                    problems.append(f"{name}:{line}: {target}: no heading makes that anchor")

    for problem in problems:
        print(problem)
    print(f"{name}: {len(ours)} fenced blocks, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
