#!/usr/bin/python3
"""Recomputes the "over" composite of two tile layers with Pillow.

Arguments: base PNG, layer PNG, composite PNG. Each pixel of the composite
must be the layer drawn over the base on straight alpha, with every value
scaled back to 0..255 and truncated. Exit 0 when all agree, 1 otherwise.
"""
import sys

from PIL import Image


def over(b, l):
    if l[3] == 0:
        return b
    if l[3] == 255:
        return l
    al = l[3] / 255.0
    ab = b[3] / 255.0
    ao = al + ab * (1.0 - al)
    out = [int(min(max(((l[c] / 255.0) * al + (b[c] / 255.0) * ab * (1.0 - al)) / ao * 255.0, 0.0), 255.0))
           for c in range(3)]
    return tuple(out + [int(min(max(ao * 255.0, 0.0), 255.0))])


def main():
    base = Image.open(sys.argv[1]).convert("RGBA")
    layer = Image.open(sys.argv[2]).convert("RGBA")
    result = Image.open(sys.argv[3]).convert("RGBA")
    if result.size != base.size:
        print("size", result.size, base.size)
        return 1
    bad = 0
    for y in range(base.size[1]):
        for x in range(base.size[0]):
            want = base.getpixel((x, y))
            if x < layer.size[0] and y < layer.size[1]:
                want = over(want, layer.getpixel((x, y)))
            if tuple(result.getpixel((x, y))) != tuple(want):
                if bad < 5:
                    print("pixel", x, y, result.getpixel((x, y)), want)
                bad += 1
    return 0 if bad == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
