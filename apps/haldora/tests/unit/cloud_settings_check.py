#!/usr/bin/python3
"""Independent answers for the Cloud Settings editor's tables.

  regions <file>
      each line is an AWS region code; prints one line each: the partition
      of botocore's bundled endpoint data that lists the code ("aws",
      "aws-cn", ...), or "-" when no partition lists it, then a blank and
      botocore's version.
  ipv4 <file>
      each line is a text; prints "yes" when ipaddress.IPv4Address accepts
      it, else "no".

The program's own code is never used.
"""
import ipaddress
import json
import os
import sys

import botocore


def regions(path):
    data = os.path.join(os.path.dirname(botocore.__file__), "data", "endpoints.json")
    with open(data, encoding="utf-8") as f:
        endpoints = json.load(f)
    with open(path, encoding="utf-8") as f:
        codes = f.read().split("\n")
    for code in codes:
        if not code:
            continue
        found = "-"
        for partition in endpoints["partitions"]:
            if code in partition.get("regions", {}):
                found = partition["partition"]
                break
        print(found, botocore.__version__)


def ipv4(path):
    with open(path, encoding="utf-8") as f:
        texts = f.read().split("\n")
    for text in texts[:-1]:
        try:
            ipaddress.IPv4Address(text)
            print("yes")
        except ValueError:
            print("no")


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("regions", "ipv4"):
        print(__doc__)
        return 2
    (regions if sys.argv[1] == "regions" else ipv4)(sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
