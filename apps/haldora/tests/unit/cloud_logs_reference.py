#!/usr/bin/python3
"""Independent reference for the last-modified times of a cloud listing.

Reads a file of lines "modified <hex of the UTF-8 text, or -> <seconds.microseconds
since 1970, or ->": the text stripped and read with datetime.fromisoformat; a
text without an offset or that does not read gives "-".

Prints the mismatches and exits 1 when any case differs.
"""
import pathlib
import sys
from datetime import datetime, timezone


def modified(text):
    try:
        value = datetime.fromisoformat(text.strip())
    except ValueError:
        return "-"
    if value.tzinfo is None:
        return "-"
    delta = value.astimezone(timezone.utc) - datetime(1970, 1, 1, tzinfo=timezone.utc)
    seconds = delta.days * 86400 + delta.seconds
    return "%d.%06d" % (seconds, delta.microseconds)


def mismatch(fields):
    """The failure text of one case, or None when Python agrees."""
    if fields[0] != "modified" or len(fields) != 3:
        return "unknown line %r" % " ".join(fields)
    text = "" if fields[1] == "-" else bytes.fromhex(fields[1]).decode("utf-8")
    want = modified(text)
    return None if fields[2] == want else "modified %r: program %s, python %s" % (text, fields[2], want)


def main():
    cases = [line.split() for line in pathlib.Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()]
    failures = [m for m in (mismatch(fields) for fields in cases if fields) if m is not None]
    print("\n".join(failures[:20]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
