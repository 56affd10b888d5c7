#!/usr/bin/python3
"""Independent reference for the number texts.

Reads lines "<16 hex digits of the double's bits> <general 15> <general 17>
<general 7> <double> <fixed 3> <fixed 5> <fixed 6>" and recomputes every text
with Python's decimal module straight from the formatting rules:

* the value is first rounded to 17 significant digits, to nearest with ties
  to even, from its exact binary value;
* that 17-digit decimal is rounded half up to the wanted digit count;
* general: exponent form when the decimal exponent is below -4 or not below
  the digit count, else plain; trailing zeros dropped;
* double: the 15-digit value in fixed notation rounded half up to 16
  decimals, trailing zeros dropped, no sign on a zero text;
* fixed k: the 15-digit value rounded half up to k decimals, no sign when
  every digit is zero.

Prints the first mismatches and exits 1 when any text differs.
"""
import math
import struct
import sys
from decimal import Decimal, Context, ROUND_HALF_EVEN, ROUND_HALF_UP

WIDE = Context(prec=1000)


def to_double(hexbits):
    return struct.unpack("<d", struct.pack("<Q", int(hexbits, 16)))[0]


def rounded(x, n):
    """|x| as a Decimal of min(n, 17) significant digits, rounded twice."""
    exact = Decimal(abs(x))  # exact value of the binary double
    d17 = Context(prec=17, rounding=ROUND_HALF_EVEN).plus(exact)
    if n >= 17:
        return d17
    return Context(prec=n, rounding=ROUND_HALF_UP).plus(d17)


def special(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "-Infinity"
    return None


def general(x, n):
    s = special(x)
    if s is not None:
        return s
    if x == 0:
        return "0"
    v = rounded(x, n)
    sign, digits, _ = v.as_tuple()
    digits = "".join(map(str, digits)).rstrip("0") or "0"
    e = v.adjusted()  # exponent of the first significant digit
    neg = "-" if x < 0 else ""
    if e < -4 or e >= n:
        mant = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return "%s%sE%s%02d" % (neg, mant, "+" if e >= 0 else "-", abs(e))
    if e < 0:
        return neg + "0." + "0" * (-e - 1) + digits
    if len(digits) > e + 1:
        return neg + digits[: e + 1] + "." + digits[e + 1 :]
    return neg + digits + "0" * (e + 1 - len(digits))


def fixed_parts(x, k):
    v = rounded(x, 15)
    q = v.quantize(Decimal(1).scaleb(-k), rounding=ROUND_HALF_UP, context=WIDE)
    text = format(q, "f")
    if "." in text:
        whole, frac = text.split(".")
    else:
        whole, frac = text, ""
    frac = frac.ljust(k, "0")
    return whole.lstrip("0") or "0", frac


def fmt_double(x):
    s = special(x)
    if s is not None:
        return s
    whole, frac = fixed_parts(x, 16)
    frac = frac.rstrip("0")
    body = whole + ("." + frac if frac else "")
    is_zero = whole == "0" and not frac
    return ("-" if x < 0 and not is_zero else "") + body


def fmt_fixed(x, k):
    s = special(x)
    if s is not None:
        return s
    whole, frac = fixed_parts(x, k)
    is_zero = whole == "0" and set(frac) <= {"0"}
    return ("-" if x < 0 and not is_zero else "") + whole + "." + frac


def main(path):
    checks = [
        lambda x: general(x, 15),
        lambda x: general(x, 17),
        lambda x: general(x, 7),
        fmt_double,
        lambda x: fmt_fixed(x, 3),
        lambda x: fmt_fixed(x, 5),
        lambda x: fmt_fixed(x, 6),
    ]
    names = ["general15", "general17", "general7", "double", "fixed3", "fixed5", "fixed6"]
    lines = 0
    bad = 0
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if len(fields) != 1 + len(checks):
                print("malformed line: %r" % line)
                return 1
            x = to_double(fields[0])
            lines += 1
            for name, check, got in zip(names, checks, fields[1:]):
                want = check(x)
                if got != want:
                    bad += 1
                    if bad <= 20:
                        print("%s %r (%s): got %s, want %s" % (name, x, fields[0], got, want))
    print("%d values, %d mismatches" % (lines, bad))
    return 1 if bad or lines == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
