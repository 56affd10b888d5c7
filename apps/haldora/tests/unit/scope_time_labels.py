#!/usr/bin/python3
"""Reference date-time tick texts from Python's datetime.

scope_time_labels.py QUERIES
    QUERIES holds one query a line: the log start as whole microseconds
    since 1970-01-01 00:00:00, the axis value v in seconds and the width w
    of the visible range (both as repr of a float). Each query gets one line:
    the calendar moment start + v (v in microseconds rounded half away from
    zero) as "%Y-%m-%d %H:%M:%S" when w / 5 >= 1, else "%H:%M:%S" and the
    leading 1 + n characters of the six-digit fraction ".ffffff", n =
    ceil(-log10(w / 5)) at most 6 and at least 1; a moment that datetime
    cannot hold (outside the years 1 to 9999) gives v with three decimals.
"""
import datetime
import math
import sys

EPOCH = datetime.datetime(1970, 1, 1)


def half_away(x):
    f = math.floor(x)
    d = x - f
    if d > 0.5 or (d == 0.5 and x > 0):
        return f + 1
    return f


def label(start_us, v, w):
    try:
        moment = EPOCH + datetime.timedelta(microseconds=start_us) + datetime.timedelta(
            microseconds=half_away(v * 1e6))
    except OverflowError:
        return "%.3f" % v
    c = w / 5
    if c >= 1:
        return "%04d-%02d-%02d %02d:%02d:%02d" % (moment.year, moment.month, moment.day, moment.hour,
                                                 moment.minute, moment.second)
    n = 1
    if c > 0 and math.isfinite(c):
        n = min(max(math.ceil(-math.log10(c)), 1), 6)
    return moment.strftime("%H:%M:%S") + (".%06d" % moment.microsecond)[:n + 1]


def main():
    out = []
    with open(sys.argv[1]) as queries:
        for line in queries:
            q = line.split()
            if q:
                out.append(label(int(q[0]), float(q[1]), float(q[2])))
    print("\n".join(out))


if __name__ == "__main__":
    main()
