"""Reference for the endpoint-to-centre conversion of elliptical arcs.

Written from the conversion notes of SVG 1.1 (appendix F.6.5 and F.6.6), in
double precision with numpy. Each input line holds an arc (x1 y1 rx ry
rotation large sweep x2 y2) and what the program computed (cx cy theta1
dtheta segments); the script prints every disagreement beyond 1e-4 relative
and exits with status 1 when there is one.
"""
import math
import sys

import numpy as np


def centre_form(x1, y1, rx, ry, rotation, large, sweep, x2, y2):
    phi = math.radians(rotation)
    rot = np.array([[math.cos(phi), math.sin(phi)], [-math.sin(phi), math.cos(phi)]])
    p1 = rot @ np.array([(x1 - x2) / 2.0, (y1 - y2) / 2.0])
    rx, ry = abs(rx), abs(ry)
    lam = p1[0] ** 2 / rx ** 2 + p1[1] ** 2 / ry ** 2
    if lam > 1:
        rx, ry = rx * math.sqrt(lam), ry * math.sqrt(lam)
    num = rx ** 2 * ry ** 2 - rx ** 2 * p1[1] ** 2 - ry ** 2 * p1[0] ** 2
    den = rx ** 2 * p1[1] ** 2 + ry ** 2 * p1[0] ** 2
    k = math.sqrt(max(0.0, num) / den)
    if large == sweep:
        k = -k
    c1 = np.array([k * rx * p1[1] / ry, -k * ry * p1[0] / rx])
    c = rot.T @ c1 + np.array([(x1 + x2) / 2.0, (y1 + y2) / 2.0])
    u = np.array([(p1[0] - c1[0]) / rx, (p1[1] - c1[1]) / ry])
    v = np.array([(-p1[0] - c1[0]) / rx, (-p1[1] - c1[1]) / ry])
    theta1 = math.atan2(u[1], u[0])
    dtheta = math.atan2(u[0] * v[1] - u[1] * v[0], float(np.dot(u, v)))
    if not sweep and dtheta > 0:
        dtheta -= 2 * math.pi
    elif sweep and dtheta < 0:
        dtheta += 2 * math.pi
    segments = max(1, math.ceil(abs(dtheta) / (math.pi / 2) - 1e-6))
    return c[0], c[1], theta1, dtheta, segments


def close(a, b, scale):
    return abs(a - b) <= 1e-4 * max(1.0, abs(b), scale)


def same_angle(a, b):
    d = (a - b + math.pi) % (2 * math.pi) - math.pi
    return abs(d) <= 1e-4 * max(1.0, abs(b))


def main():
    bad = 0
    count = 0
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            x1, y1, rx, ry, rot = map(float, w[0:5])
            large, sweep = w[5] == "1", w[6] == "1"
            x2, y2, cx, cy, t1, dt = map(float, w[7:13])
            n = int(w[13])
            rcx, rcy, rt1, rdt, rn = centre_form(x1, y1, rx, ry, rot, large, sweep, x2, y2)
            scale = max(abs(rx), abs(ry), abs(x1), abs(x2), abs(y1), abs(y2))
            ok = close(cx, rcx, scale) and close(cy, rcy, scale) and same_angle(t1, rt1) and close(dt, rdt, 1.0)
            ok = ok and n == rn
            if not ok:
                bad += 1
                print("arc", w[0:9], "ours", (cx, cy, t1, dt, n), "reference", (rcx, rcy, rt1, rdt, rn))
            count += 1
    print(f"checked {count} arcs")
    sys.exit(1 if bad else 0)


main()
