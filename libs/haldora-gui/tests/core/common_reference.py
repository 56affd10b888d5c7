#!/usr/bin/python3
"""Independent reference for the shared number, clock and order texts.

Reads a file of lines, each "<kind> <fields...>", and recomputes every text
from the rules with Python's own tools:

* decimal <hex bits> <text>: "%.6f", trailing "0" then "." removed, "-0" as "0";
* duration <hex bits> <text>: u = |x| * 10**6 rounded ROUND_HALF_UP with the
  decimal module from the double's exact value, laid out as
  S.UUUUUU s / M:ss.UUUUUU / H:mm:ss.UUUUUU / Dd hh:mm:ss.UUUUUU;
* clock <hex bits> <text or ->: time.localtime(int(x)) as %H:%M:%S, under the
  TZ this process was given;
* entry <original index> <folder flag> <hex of the UTF-8 name>: the entries in
  the order the program sorted them; Python sorts them again with folders
  first and then by str.lower() of the name, compared as UTF-8 bytes.

Prints the first mismatches and exits 1 when any text or the order differs.
"""
import decimal
import math
import struct
import sys
import time
from decimal import Decimal, ROUND_HALF_UP

decimal.getcontext().prec = 400


def to_double(hexbits):
    return struct.unpack("<d", struct.pack("<Q", int(hexbits, 16)))[0]


def decimal_trimmed(x):
    text = "%.6f" % x
    text = text.rstrip("0").rstrip(".")
    return "0" if text == "-0" else text


def duration(x):
    if math.isnan(x):
        return "NaN s"
    if math.isinf(x):
        return ("-inf" if x < 0 else "inf") + " s"
    if abs(x) >= 1.7014118346046922e32:
        return "%.6f s" % x
    u = int((abs(Decimal(x)) * 1000000).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    sign = "-" if x < 0 and u != 0 else ""
    frac = u % 1000000
    s = u // 1000000 % 60
    m = u // 60000000 % 60
    h = u // 3600000000 % 24
    if u < 60000000:
        return f"{sign}{u // 1000000}.{frac:06} s"
    if u < 3600000000:
        return f"{sign}{u // 60000000}:{s:02}.{frac:06}"
    if u < 86400000000:
        return f"{sign}{u // 3600000000}:{m:02}:{s:02}.{frac:06}"
    return f"{sign}{u // 86400000000}d {h:02}:{m:02}:{s:02}.{frac:06}"


def clock(x):
    seconds = 0 if math.isnan(x) else int(x)
    t = time.localtime(seconds)
    return f"{t.tm_hour:02}:{t.tm_min:02}:{t.tm_sec:02}"


def main():
    mismatches = []
    checked = 0
    entries = []
    with open(sys.argv[1], encoding="utf-8") as f:
        for raw in f:
            fields = raw.rstrip("\n").split(" ", 2)
            kind = fields[0]
            if kind == "entry":
                index, rest = int(fields[1]), fields[2].split(" ")
                entries.append((index, rest[0] != "0", bytes.fromhex(rest[1]).decode("utf-8")))
                continue
            x = to_double(fields[1])
            ours = fields[2]
            want = {"decimal": decimal_trimmed, "duration": duration, "clock": clock}[kind](x)
            checked += 1
            if ours != want:
                mismatches.append(f"{kind} {x!r}: ours {ours!r}, reference {want!r}")
    if entries:
        checked += 1
        ours = [e[0] for e in entries]
        by_index = sorted(entries, key=lambda e: e[0])
        want = [e[0] for e in sorted(by_index, key=lambda e: (not e[1], e[2].lower().encode("utf-8")))]
        if ours != want:
            first = next(i for i in range(len(ours)) if ours[i] != want[i])
            mismatches.append(f"order differs at position {first}: ours {entries[first]}, "
                              f"reference {by_index[want[first]]}")
    for line in mismatches[:20]:
        print(line)
    print(f"{checked} checked, {len(mismatches)} differ")
    return 1 if mismatches or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
