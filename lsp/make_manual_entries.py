#!/usr/bin/env python3
"""Writes the manual's entries as a C++ table, so the editor's hover and
completion texts are the manual's own and follow it at every build.

An entry is every `Name(args)` form of a section heading (the section's text
is its documentation), every `Module.NAME` in a table row (the row is its
documentation) and every page title that starts with a name (its intro).
Which names are real globals is decided later, against the box's engine.

usage: make_manual_entries.py OUT.cpp PAGE.md...
"""
import os
import re
import sys

FORM = re.compile(r'^([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*)\((.*)\)$')
CODE_NAME = re.compile(r'`([A-Z]\w*(?:\.[A-Za-z_]\w*)+)(\([^`]*\))?`')
TITLE_NAME = re.compile(r'^([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*)(?::|$)')


def split_forms(heading):
    """Splits at the commas outside parentheses."""
    parts, depth, cur = [], 0, ''
    for c in heading:
        depth += c == '('
        depth -= c == ')'
        if c == ',' and depth == 0:
            parts.append(cur.strip())
            cur = ''
        else:
            cur += c
    parts.append(cur.strip())
    return parts


def clean(text):
    # Example fences carry runner options after the language; the editor wants the language only.
    text = re.sub(r'^```(\w+)[^\n]*$', r'```\1', text, flags=re.M)
    return text.strip()


def cells(row):
    return [c.strip() for c in row.strip().strip('|').split('|')]


def entries_of(page, text):
    lines = text.split('\n')
    out = []
    sections = []  # (heading, body lines)
    title, intro, current = None, [], None
    for line in lines:
        m = re.match(r'^(#{1,3}) (.*)$', line)
        if m:
            if len(m.group(1)) == 1 and title is None:
                title = m.group(2).strip()
                continue
            current = (m.group(2).strip(), [])
            sections.append(current)
            continue
        (current[1] if current else intro).append(line)
    if title:
        m = TITLE_NAME.match(title)
        if m:
            out.append((m.group(1), m.group(1), page, clean('\n'.join(intro))))
    for heading, body in sections:
        doc = clean('\n'.join(body))
        for form in split_forms(heading):
            m = FORM.match(form)
            if m:
                out.append((m.group(1), form, page, doc))
        header = None
        for line in body:
            if not line.startswith('|'):
                header = None
                continue
            row = cells(line)
            if header is None:
                header = row
                continue
            if all(set(c) <= set('-: ') for c in row):
                continue
            for i, cell in enumerate(row):
                names = CODE_NAME.findall(cell)
                if not names:
                    continue
                rest = ['**%s**: %s' % (header[j] if j < len(header) else '', c)
                        for j, c in enumerate(row) if j != i and c]
                for name, args in names:
                    out.append((name, name + args, page, '\n\n'.join(rest)))
                break
    return out


def literal(s):
    assert ')md"' not in s
    return 'R"md(' + s + ')md"'


def main():
    out_path, pages = sys.argv[1], sorted(sys.argv[2:])
    rows = []
    for path in pages:
        with open(path, encoding='utf-8') as f:
            rows.extend(entries_of(os.path.basename(path), f.read()))
    with open(out_path + '.tmp', 'w', encoding='utf-8') as f:
        f.write('// Generated from docs/manual by lsp/make_manual_entries.py; do not edit.\n')
        f.write('#include "lsp/manual_entries.h"\n\nnamespace corvane {\n\n')
        f.write('const std::vector<ManualEntry>& manual_entries() {\n')
        f.write('  static const std::vector<ManualEntry> entries = {\n')
        for name, signature, page, doc in rows:
            f.write('      {%s, %s, %s, %s},\n' % (literal(name), literal(signature), literal(page), literal(doc)))
        f.write('  };\n  return entries;\n}\n\n}  // namespace corvane\n')
    os.replace(out_path + '.tmp', out_path)


if __name__ == '__main__':
    main()
