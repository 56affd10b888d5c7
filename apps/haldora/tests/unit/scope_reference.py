#!/usr/bin/python3
"""Brute-force reference for the scope's series reads.

scope_reference.py DATA QUERIES
    DATA holds n times then n values as little-endian float64 (n is the file
    size over 16). QUERIES holds one query a line:
      R first end       statistics of the samples first <= i < end
      W a b             statistics of the samples timed in [min(a,b), max(a,b)]
      V t0 t1 width     the points to draw for the window on `width` buckets
    Each query gets one line of answer, every number written with repr():
      R count min max sum min_index max_index
      W count min max sum min_time max_time      (W none: no sample there)
      V k t0 v0 t1 v1 ...                        (k points)
Every extreme is found by looking at every sample of its range, and the test
data has no two equal values, so the index of an extreme is unambiguous.
"""
import sys

import numpy as np


def main():
    raw = np.fromfile(sys.argv[1], dtype="<f8")
    n = raw.size // 2
    times, values = raw[:n], raw[n:]
    out = []
    with open(sys.argv[2]) as queries:
        for line in queries:
            q = line.split()
            if not q:
                continue
            if q[0] == "R":
                first, end = int(q[1]), int(q[2])
                seg = values[first:end]
                lo, hi = first + int(np.argmin(seg)), first + int(np.argmax(seg))
                out.append("R %d %r %r %r %d %d" % (end - first, float(values[lo]), float(values[hi]),
                                                   float(np.sum(seg)), lo, hi))
            elif q[0] == "W":
                a, b = float(q[1]), float(q[2])
                lo_t, hi_t = min(a, b), max(a, b)
                inside = np.nonzero((times >= lo_t) & (times <= hi_t))[0]
                if inside.size == 0:
                    out.append("W none")
                    continue
                seg = values[inside]
                lo, hi = inside[int(np.argmin(seg))], inside[int(np.argmax(seg))]
                out.append("W %d %r %r %r %r %r" % (inside.size, float(values[lo]), float(values[hi]),
                                                   float(np.sum(seg)), float(times[lo]), float(times[hi])))
            elif q[0] == "V":
                points = visible(times, values, float(q[1]), float(q[2]), int(q[3]))
                out.append("V %d %s" % (len(points), " ".join("%r %r" % (float(times[i]), float(values[i]))
                                                              for i in points)))
    print("\n".join(out))


def visible(times, values, t0, t1, width):
    n = times.size
    if not t0 < t1 or width == 0 or n == 0:
        return []
    first = int(np.searchsorted(times, t0, "left"))
    last = int(np.searchsorted(times, t1, "right"))
    if last - first <= 4 * width:
        return list(range(max(first - 1, 0), min(last + 1, n)))
    points = [first - 1] if first > 0 else []
    step = (t1 - t0) / width
    for j in range(1, width + 1):
        if j == width:
            end = last
        else:
            edge = t0 + j * step
            end = min(last, first + int(np.searchsorted(times[first:], edge, "left")))
        if first < end:
            seg = values[first:end]
            lo, hi = first + int(np.argmin(seg)), first + int(np.argmax(seg))
            points.extend(sorted({first, lo, hi, end - 1}))
            first = end
    if last < n:
        points.append(last)
    return points


if __name__ == "__main__":
    main()
