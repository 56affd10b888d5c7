#!/usr/bin/python3
"""Reference value-axis tick texts from printf-style formatting.

scope_value_labels.py QUERIES
    QUERIES holds one query a line: the value v and the step s (repr of a
    float). Each query gets one line, the trimmed tick text: "0" for zero;
    else with e the decade of v and f that of s (e - 16 when s is not
    positive and finite), "%.*f" with k = clamp(-f, 0, 16) decimals when
    -4 <= e < 7, k < 7 and that text is shorter than 11 characters, trailing
    zeros and then dots removed; otherwise "%.*e" with p = clamp(e - f, 0,
    16) digits, the mantissa trimmed the same way and the exponent written
    without plus sign or leading zeros.
"""
import math
import sys


def trim(text):
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def label(v, s):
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
    out = []
    with open(sys.argv[1]) as queries:
        for line in queries:
            q = line.split()
            if q:
                out.append(label(float(q[0]), float(q[1])))
    print("\n".join(out))


if __name__ == "__main__":
    main()
