#!/usr/bin/python3
"""For each argument (a double written with 17 significant digits) prints
two texts with 15 significant digits in general format, separated by a
blank: the value rounded once, straight from its binary value ('%.15G'),
and the value rounded as the program's number format does it: first to 17
significant digits, then half up to 15."""
import sys


def twice_rounded(x):
    if x == 0:
        return '0'
    mantissa, exponent = ('%.16E' % abs(x)).split('E')
    digits = int(mantissa.replace('.', ''))  # 17 digits
    d = int(exponent)
    kept, dropped = divmod(digits, 100)
    if dropped >= 50:
        kept += 1
    text = str(kept)
    if len(text) > 15:  # the carry ran off the front
        text = text[:15]
        d += 1
    text = text.rstrip('0')
    sign = '-' if x < 0 else ''
    if d < -4 or d >= 15:
        body = text[0] + ('.' + text[1:] if len(text) > 1 else '')
        return '%s%sE%s%02d' % (sign, body, '+' if d >= 0 else '-', abs(d))
    if d < 0:
        return sign + '0.' + '0' * (-d - 1) + text
    if len(text) > d + 1:
        return sign + text[:d + 1] + '.' + text[d + 1:]
    return sign + text + '0' * (d + 1 - len(text))


for text in sys.argv[1:]:
    x = float(text)
    print('%.15G' % x, twice_rounded(x))
