"""Reads one JSON text per line and prints each in the canonical form of
the standard library (sorted keys, no spaces, no NaN or infinity)."""
import json
import sys


def refuse(name):
    raise ValueError("not JSON: " + name)


with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines:
        value = json.loads(line, parse_constant=refuse)
        print(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
