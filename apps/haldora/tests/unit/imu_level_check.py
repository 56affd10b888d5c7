"""Checks level-measurement solutions with scipy's rotations.

Each case holds the measured gravity in sensor axes, the faces found, the
angle off square, the residual rotation and the three tilt offsets. For
each: the angle is the residual's rotation angle, the offsets are the
residual's Z-Y-X angles with the firmware's signs (roll negated, pitch and
yaw as they are) in the order roll, pitch, yaw, and the gravity read by
the firmware under the new record (faces, FLU, offsets applied as the
transpose of Rx(roll) Ry(pitch) Rz(yaw)) is level within 0.001 degrees.
"""

import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation

AXES = {1: (1, 0, 0), 2: (-1, 0, 0), 3: (0, 0, 1), 4: (0, 0, -1), 5: (0, 1, 0), 6: (0, -1, 0)}


def main(path):
    cases = json.load(open(path))
    for n, case in enumerate(cases):
        g = np.array(case["g"], dtype=float)
        r = np.array(case["residual"], dtype=float)
        roll, pitch, yaw = case["offsets"]
        angle = np.degrees(Rotation.from_matrix(r).magnitude())
        if abs(angle - case["angle"]) > 1e-6:
            sys.exit(f"case {n}: angle {case['angle']} but scipy {angle}")
        z, y, x = Rotation.from_matrix(r).as_euler("ZYX", degrees=True)
        if angle >= 0.05:
            want = (-x, y, z)
            for got, expected in zip((roll, pitch, yaw), want):
                if abs(got - expected) > 0.0006 or (abs(expected) > 0.002 and np.sign(got) != np.sign(expected)):
                    sys.exit(f"case {n}: offsets {(roll, pitch, yaw)} but scipy {want}")
        f = np.array(AXES[case["forward"]], dtype=float)
        u = np.array(AXES[case["up"]], dtype=float)
        v = np.array([f @ g, np.cross(u, f) @ g, u @ g])
        v = np.array([v[0], -v[1], -v[2]])
        m = Rotation.from_euler("XYZ", [roll, pitch, yaw], degrees=True).as_matrix()
        a, b, c = m.T @ v
        level_pitch = np.degrees(np.arctan2(a, np.hypot(b, c)))
        level_roll = np.degrees(np.arctan2(-b, -c))
        if abs(level_pitch) > 0.001 or abs(level_roll) > 0.001:
            sys.exit(f"case {n}: reads pitch {level_pitch} roll {level_roll} under the new record")
    print(f"{len(cases)} cases agree")


if __name__ == "__main__":
    main(sys.argv[1])
