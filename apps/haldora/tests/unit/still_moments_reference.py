"""A reference search for the still moments of a log, written from the
definition and kept apart from the program's code.

Given a JSON file {"samples": [[time, ax, ay, az, gx, gy, gz] or
[time, ax, ay, az]]} in time order, prints the moments as JSON: a list of
{"start", "end", "samples", "rate", "accel": [3], "gyro": [3] or null}.
"""
import bisect
import json
import math
import sys

import numpy as np


def pose(window):
    """The still test of a run; None unless the run measures as a pose."""
    if not window:
        return None
    last = window[-1][0]
    run = [s for s in window if s[0] >= last - 3.0]
    span = last - run[0][0]
    if span < 0.95 * 3.0:
        return None
    n = len(run)
    if n / max(span, 1e-9) < 8.0:
        return None
    acc = np.array([s[1:4] for s in run])
    if not 0.85 <= np.linalg.norm(acc.mean(axis=0)) <= 1.15:
        return None
    k = n // 3
    thirds = [acc[:k], acc[k:2 * k], acc[2 * k:]]
    means = [t.sum(axis=0) / max(len(t), 1) for t in thirds]

    def angle(a, b):
        la, lb = np.linalg.norm(a), np.linalg.norm(b)
        if la <= 1e-9 or lb <= 1e-9:
            return 0.0
        return math.degrees(math.acos(max(-1.0, min(1.0, float(a @ b) / (la * lb)))))

    if max(angle(means[0], means[1]), angle(means[1], means[2]), angle(means[0], means[2])) > 0.5:
        return None
    gyro = np.array([s[4:7] for s in run if len(s) == 7])
    if len(gyro) >= 5 and 5 * len(gyro) >= 4 * n:
        if max(np.nanmax(gyro, axis=0) - np.nanmin(gyro, axis=0)) > 8.0:
            return None
    return True


def moments(samples):
    times = [s[0] for s in samples]
    if not samples or times[-1] < times[0] + 3.0:
        return []
    t0, tl = times[0], times[-1]
    intervals = []
    k = 0
    while True:
        g = t0 + 0.5 * k
        if not tl >= g + 3.0:
            break
        lo = bisect.bisect_left(times, g)
        hi = bisect.bisect_right(times, g + 3.0)
        if pose(samples[lo:hi]):
            if intervals and g <= intervals[-1][1]:
                intervals[-1][1] = g + 3.0
            else:
                intervals.append([g, g + 3.0])
        k += 1
    found = []
    for w, e in intervals:
        run = samples[bisect.bisect_left(times, w):bisect.bisect_right(times, e)]
        n = len(run)
        acc = np.array([s[1:4] for s in run])
        ref = acc[:min(n, 30)].mean(axis=0)
        ref_len = np.linalg.norm(ref)
        kept = n
        for i, a in enumerate(acc):
            la = np.linalg.norm(a)
            if la > 1e-9 and ref_len > 1e-9:
                c = max(-1.0, min(1.0, float(a @ (ref / ref_len)) / la))
                if math.degrees(math.acos(c)) > 3.0:
                    kept = i
                    break
        if kept < 10:
            continue
        run = run[:kept]
        start, end = run[0][0], run[-1][0]
        if end - start < 2.7:
            continue
        gyro = None
        if all(len(s) == 7 for s in run):
            gyro = np.array([s[4:7] for s in run]).mean(axis=0).tolist()
        found.append({"start": start, "end": end, "samples": kept, "rate": kept / max(end - start, 1e-9),
                      "accel": acc[:kept].mean(axis=0).tolist(), "gyro": gyro})
    found.sort(key=lambda m: -(m["end"] - m["start"]))  # stable: ties keep their time order
    return found[:12]


with open(sys.argv[1], encoding="utf-8") as f:
    print(json.dumps(moments(json.load(f)["samples"])))
