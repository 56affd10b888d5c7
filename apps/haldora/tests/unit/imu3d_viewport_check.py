"""Checks the 3D view's rotations with scipy.

"smoothed": each matrix is a proper rotation to 1e-12 (scipy's nearest
rotation differs from it by no more than that). "poses": each simulated
pose's attitude is Ry(-pitch) Rx(roll). "targets": the camera
Rx(pitch + 90) Rz(yaw) turns the face's axis, as the attitude shows it,
onto the line to the eye (+z).
"""

import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation

AXES = {1: (1, 0, 0), 2: (-1, 0, 0), 3: (0, 0, 1), 4: (0, 0, -1), 5: (0, 1, 0), 6: (0, -1, 0)}


def main(path):
    cases = json.load(open(path))
    for n, m in enumerate(cases["smoothed"]):
        m = np.array(m, dtype=float)
        nearest = Rotation.from_matrix(m).as_matrix()
        if np.max(np.abs(nearest - m)) > 1e-12 or abs(np.linalg.det(m) - 1) > 1e-12:
            sys.exit(f"smoothed {n}: not a rotation {m}")
    for n, pose in enumerate(cases["poses"]):
        want = Rotation.from_euler("YX", [-pose["pitch"], pose["roll"]], degrees=True).as_matrix()
        if np.max(np.abs(want - np.array(pose["matrix"]))) > 1e-12:
            sys.exit(f"pose {n}: {pose['matrix']} but scipy {want}")
    for n, t in enumerate(cases["targets"]):
        camera = Rotation.from_euler("XZ", [t["pitch"] + 90, t["yaw"]], degrees=True)
        seen = camera.apply(np.array(t["attitude"]) @ np.array(AXES[t["face"]], dtype=float))
        if np.max(np.abs(seen - np.array([0, 0, 1]))) > 1e-9:
            sys.exit(f"target {n}: face {t['face']} seen along {seen}")
        if not (0 <= t["yaw"] < 360 and -270 <= t["pitch"] <= -90):
            sys.exit(f"target {n}: out of range {t}")
    print(f"{len(cases['smoothed'])} smoothed, {len(cases['poses'])} poses, {len(cases['targets'])} targets agree")


if __name__ == "__main__":
    main(sys.argv[1])
