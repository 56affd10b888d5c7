#!/usr/bin/python3
"""Independent reference for the channel-name helpers.

Reads a file of lines, each "<kind> <fields...>", and decides each case with
Python's own tools:

* channel <hex of the UTF-8 name> <latitude 0/1> <longitude 0/1>: the name
  lower-cased with str.lower() contains "latitude" (or "longitude") and
  neither "accuracy" nor "error".

Prints the mismatches and exits 1 when any case differs.
"""
import sys


def position(name, axis):
    lower = name.lower()
    return axis in lower and "accuracy" not in lower and "error" not in lower


def main():
    failures = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            fields = line.split()
            if not fields:
                continue
            text = bytes.fromhex(fields[1]).decode("utf-8") if len(fields) > 1 and fields[1] != "-" else ""
            if fields[0] == "channel":
                want = ("1" if position(text, "latitude") else "0", "1" if position(text, "longitude") else "0")
                if (fields[2], fields[3]) != want:
                    failures.append("channel %r: program %s %s, python %s %s" % (text, fields[2], fields[3], *want))
            else:
                failures.append("unknown line %r" % line)
    for failure in failures[:20]:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
