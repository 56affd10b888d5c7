"""Recomputes the IMU mounting helpers with numpy from their definitions.

Given a JSON file of cases and the values our code gave for them, prints
"ok" when every value agrees within 1e-12, else one line per disagreement.

"unmapping": {"imu": record or null, "model": byte, "matrix": 3x3}
    columns: the sensor axes of the forward face, of up x forward and of
    the up face; the model's default (0: a quarter turn (x, y, z) to
    (y, -x, z), else the identity) when the record is absent or its faces
    are not two faces 1..6 at right angles.
"gyro": {"imu", "forward", "up", "model", "rate", "result"}
    the rate less the record's bias (when compensation is on), turned into
    sensor axes by the record's matrix, then into the axes of the given
    faces (their matrix, the model default as above), negated.
"axes": {"text", "rows"}: rows X, Y and X x Y of the two letters.
"""
import json
import sys

import numpy as np

SENSOR = {1: (1, 0, 0), 2: (-1, 0, 0), 3: (0, 0, 1), 4: (0, 0, -1), 5: (0, 1, 0), 6: (0, -1, 0)}
LETTERS = {"F": (1, 0, 0), "B": (-1, 0, 0), "L": (0, 1, 0), "R": (0, -1, 0), "U": (0, 0, 1), "D": (0, 0, -1)}


def default(model):
    if model != 0:
        return np.eye(3)
    quarter = np.pi / 2
    c, s = np.cos(quarter), np.sin(quarter)
    # Columns: where the output X, Y and Z lie in sensor axes.
    return np.array([[c, s, 0.0], [-s, c, 0.0], [0.0, 0.0, 1.0]])


def faces_matrix(forward, up, model):
    if forward not in SENSOR or up not in SENSOR:
        return default(model)
    f, u = np.array(SENSOR[forward], float), np.array(SENSOR[up], float)
    if abs(f @ u) > 0.5:
        return default(model)
    return np.column_stack([f, np.cross(u, f), u])


def record_matrix(imu, model):
    if imu is None:
        return default(model)
    return faces_matrix(imu["forward"], imu["up"], model)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)
    bad = []
    for i, c in enumerate(cases["unmapping"]):
        want = record_matrix(c["imu"], c["model"])
        if not np.allclose(np.array(c["matrix"]), want, rtol=0, atol=1e-12):
            bad.append(f"unmapping {i}: {c['matrix']} != {want.tolist()}")
    for i, c in enumerate(cases["gyro"]):
        imu = c["imu"]
        rate = np.array(c["rate"], float)
        if imu is not None and imu["use_bias"]:
            rate = rate - np.array(imu["bias"], float)
        n = record_matrix(imu, c["model"]) @ rate
        want = -(faces_matrix(c["forward"], c["up"], c["model"]).T @ n)
        if not np.allclose(np.array(c["result"]), want, rtol=0, atol=1e-12):
            bad.append(f"gyro {i}: {c['result']} != {want.tolist()}")
    for c in cases["axes"]:
        x, y = np.array(LETTERS[c["text"][0]], float), np.array(LETTERS[c["text"][1]], float)
        want = np.array([x, y, np.cross(x, y)])
        if not np.allclose(np.array(c["rows"]), want, rtol=0, atol=1e-12):
            bad.append(f"axes {c['text']}: {c['rows']} != {want.tolist()}")
    print("\n".join(bad) if bad else "ok")


main()
