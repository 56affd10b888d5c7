#!/usr/bin/python3
"""Independent engine for the modem line patterns: Python's re module.

Usage: lte_pattern_reference.py <corpus> <pattern>...

The corpus holds one text per line, with \\r, \\n, \\t, \\\\ and \\xNN escapes;
lines starting with "#" and empty lines are skipped. For every text (counted
from 0 in file order among the kept lines) and every pattern (counted from 0
in argument order) one line is printed:

  <text> <pattern> -                      no match
  <text> <pattern> <g0>,<g1>,...          a match; each group in hex, "-" when
                                          it did not take part, "" when empty

Texts are matched as bytes. A `$` that ends the pattern means the very end
of the text, as the compiled patterns ask for, so it becomes \\Z here
(Python's `$` would also match before a final newline).
"""
import re
import sys


def unescape(line):
    out = bytearray()
    i = 0
    while i < len(line):
        ch = line[i]
        if ch == "\\" and i + 1 < len(line):
            nxt = line[i + 1]
            if nxt == "x":
                out.append(int(line[i + 2:i + 4], 16))
                i += 4
                continue
            out += {"r": b"\r", "n": b"\n", "t": b"\t", "\\": b"\\"}[nxt]
            i += 2
            continue
        out += ch.encode("ascii")
        i += 1
    return bytes(out)


def main():
    corpus = sys.argv[1]
    patterns = []
    for p in sys.argv[2:]:
        if p.endswith("$"):
            p = p[:-1] + r"\Z"
        patterns.append(re.compile(p.encode("ascii")))
    texts = []
    with open(corpus, encoding="ascii") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            texts.append(unescape(line))
    for ti, text in enumerate(texts):
        for pi, pat in enumerate(patterns):
            m = pat.search(text)
            if m is None:
                print(f"{ti} {pi} -")
                continue
            groups = []
            for g in range(pat.groups + 1):
                value = m.group(g)
                groups.append("-" if value is None else value.hex())
            print(f"{ti} {pi} " + ",".join(groups))


main()
