"""Recomputes the IMU mounting maths with numpy over a fixed table of random
configurations and readings: the frames (both default frames and the frame
of two faces), Rz*Ry*Rx of the manual offsets as a matrix product, the
mounting matrix, pitch and roll, and the remapped gyroscope reading. Our
results must agree to 1e-12."""

import json
import os
import pathlib
import random
import subprocess
import sys
import tempfile

import numpy as np

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "imu" / "imu_sample"

C = 6.123031769111886e-17
HOUSING = {1: (1, 0, 0), 2: (-1, 0, 0), 3: (0, 0, 1), 4: (0, 0, -1), 5: (0, 1, 0), 6: (0, -1, 0)}


def f32(x):
    return float(np.float32(x))


def default_frame(flag):
    if flag:
        return np.eye(3)
    return np.array([[C, -1.0, 0.0], [1.0, C, 0.0], [0.0, 0.0, 1.0]])  # rows X, Y, Z


def faces_frame(x_face, z_face, flag):
    if x_face not in HOUSING or z_face not in HOUSING:
        return default_frame(flag)
    x = np.array(HOUSING[x_face], dtype=float)
    z = np.array(HOUSING[z_face], dtype=float)
    if abs(x @ z) > 0.5:
        return default_frame(flag)
    return np.array([x, np.cross(z, x), z])


def frame(imu, flag):
    if imu is None:
        return default_frame(flag)
    return faces_frame(imu["forward_axis"], imu["up_axis"], flag)


def rot(roll, pitch, yaw):
    k = -0.017453292519943295
    p, t, s = roll * k, pitch * k, yaw * k
    rx = np.array([[1, 0, 0], [0, np.cos(p), -np.sin(p)], [0, np.sin(p), np.cos(p)]])
    ry = np.array([[np.cos(t), 0, np.sin(t)], [0, 1, 0], [-np.sin(t), 0, np.cos(t)]])
    rz = np.array([[np.cos(s), -np.sin(s), 0], [np.sin(s), np.cos(s), 0], [0, 0, 1]])
    return rz @ ry @ rx


def tilt(imu, flag, a):
    v = frame(imu, flag) @ a
    if imu is None or imu["coordination_frame"] != 1:
        v = v * np.array([1.0, -1.0, -1.0])
    if imu is not None and imu["use_manual_offset"]:
        v = rot(imu["roll_manual_offset"], imu["pitch_manual_offset"], imu["yaw_manual_offset"]) @ v
    deg = 57.29577951308232
    return np.arctan2(v[0], np.hypot(v[1], v[2])) * deg, np.arctan2(-v[1], -v[2]) * deg


def remap(imu, tx, tz, flag, g):
    b = np.zeros(3)
    if imu is not None and imu["use_manual_gyro_bias_compensation"]:
        b = np.array([imu["gyro_x_bias"], imu["gyro_y_bias"], imu["gyro_z_bias"]])
    n = frame(imu, flag).T @ (g - b)
    return -(faces_frame(tx, tz, flag) @ n)


def table():
    rng = random.Random(67)
    rows = []
    for i in range(400):
        imu = None
        if i % 7:
            imu = {
                "physical_number": rng.randrange(256),
                "forward_axis": rng.randrange(8),
                "up_axis": rng.randrange(8),
                "use_manual_offset": rng.random() < 0.6,
                "roll_manual_offset": f32(rng.uniform(-180, 180)),
                "pitch_manual_offset": f32(rng.uniform(-90, 90)),
                "yaw_manual_offset": f32(rng.uniform(-180, 180)),
                "use_manual_gyro_bias_compensation": rng.random() < 0.6,
                "gyro_x_bias": f32(rng.uniform(-5, 5)),
                "gyro_y_bias": f32(rng.uniform(-5, 5)),
                "gyro_z_bias": f32(rng.uniform(-5, 5)),
                "coordination_frame": rng.choice([0, 1, 1, 2]),
            }
        rows.append({
            "imu": imu,
            "flag": rng.choice([0, 1, 7]),
            "accel": [rng.uniform(-1.2, 1.2) for _ in range(3)],
            "gyro": [rng.uniform(-300, 300) for _ in range(3)],
            "target_x": rng.randrange(8),
            "target_z": rng.randrange(8),
        })
    return rows


def main():
    rows = table()
    with tempfile.TemporaryDirectory() as tmp:
        src = pathlib.Path(tmp) / "in.json"
        dst = pathlib.Path(tmp) / "out.json"
        src.write_text(json.dumps(rows))
        subprocess.run([str(sample), "maths", str(src), str(dst)], check=True)
        results = json.loads(dst.read_text())
    if len(results) != len(rows):
        print("row count differs")
        return 1
    worst = 0.0
    failed = 0
    for i, (row, got) in enumerate(zip(rows, results)):
        imu, flag = row["imu"], row["flag"]
        pitch, roll = tilt(imu, flag, np.array(row["accel"]))
        matrix = frame(imu, flag).T  # columns X, Y, Z
        gyro = remap(imu, row["target_x"], row["target_z"], flag, np.array(row["gyro"]))
        # A roll of +180 and -180 degrees are the same angle.
        droll = abs(got["roll"] - roll)
        droll = min(droll, abs(droll - 360.0))
        diffs = [abs(got["pitch"] - pitch), droll,
                 float(np.max(np.abs(np.array(got["matrix"]) - matrix))),
                 float(np.max(np.abs(np.array(got["gyro"]) - gyro)))]
        worst = max(worst, max(diffs))
        if max(diffs) > 1e-12:
            failed += 1
            if failed <= 10:
                print(f"row {i}: differences {diffs}: {row}")
    print(f"{len(rows)} rows, largest difference {worst:.3g}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
