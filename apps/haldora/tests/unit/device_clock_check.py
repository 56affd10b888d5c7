#!/usr/bin/python3
"""Independent reading of logger clock texts with Python's own calendar.

  timegm <file>
      each line of the file is a "d/m/Y H:M:S" text; prints, one line each,
      calendar.timegm of time.strptime(line, '%d/%m/%Y %H:%M:%S'), or "-"
      when strptime refuses the line.

The program's own code is never used.
"""
import calendar
import sys
import time


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "timegm":
        print(__doc__)
        return 2
    with open(sys.argv[2], encoding="utf-8") as f:
        for line in f.read().split("\n"):
            if not line:
                continue
            try:
                print(calendar.timegm(time.strptime(line, "%d/%m/%Y %H:%M:%S")))
            except ValueError:
                print("-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
