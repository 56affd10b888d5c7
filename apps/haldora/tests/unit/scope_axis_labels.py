#!/usr/bin/python3
"""Reference tick texts of the scope's axes.

scope_axis_labels.py time QUERIES
    One query a line: the log start as whole microseconds since 1970-01-01
    00:00:00, the axis value v in seconds and the width w of the visible
    range (both as repr of a float). Answer: the calendar moment start + v
    (v in microseconds rounded half away from zero) from Python's datetime,
    as "%Y-%m-%d %H:%M:%S" when w / 5 >= 1, else "%H:%M:%S" and the leading
    1 + n characters of the six-digit fraction ".ffffff", n = ceil(-log10(w /
    5)) at most 6 and at least 1; a moment that datetime cannot hold
    (outside the years 1 to 9999) gives v with three decimals.

scope_axis_labels.py value QUERIES
    One query a line: the value v and the step s (repr of a float). Answer:
    "0" for zero; else with e the decade of v and f that of s (e - 16 when s
    is not positive and finite), "%.*f" with k = clamp(-f, 0, 16) decimals
    when -4 <= e < 7, k < 7 and that text is shorter than 11 characters,
    trailing zeros and then dots removed; otherwise "%.*e" with p = clamp(e -
    f, 0, 16) digits, the mantissa trimmed the same way and the exponent
    written without plus sign or leading zeros.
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


def time_label(start_us, v, w):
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


def trim(text):
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def value_label(v, s):
    if v == 0:
        return "0"
    e = math.floor(math.log10(abs(v)))
    f = math.floor(math.log10(s)) if s > 0 and math.isfinite(s) else e - 16
    k = min(max(-f, 0), 16)
    if -4 <= e < 7 and k < 7:
        fixed = "%.*f" % (k, v)
        if len(fixed) < 11:
            return trim(fixed)
    p = min(max(e - f, 0), 16)
    mantissa, exponent = ("%.*e" % (p, v)).split("e")
    return trim(mantissa) + "e" + str(int(exponent))


def main():
    time = sys.argv[1] == "time"
    out = []
    with open(sys.argv[2]) as queries:
        for line in queries:
            q = line.split()
            if not q:
                continue
            if time:
                out.append(time_label(int(q[0]), float(q[1]), float(q[2])))
            else:
                out.append(value_label(float(q[0]), float(q[1])))
    print("\n".join(out))


if __name__ == "__main__":
    main()
