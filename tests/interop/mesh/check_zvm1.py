"""ZVM1 meshes read and written by numpy, independently of our parser.

- A numpy writer makes small ZVM1 files; the program's parser must give
  back their positions, normals and triangles and the first vertex colour
  of each triangle sRGB-encoded (0.5 -> 0.735357, either side of 0.0031308,
  clamped outside 0..1), and refuse damaged files with its texts.
- A numpy reader checks the housings the build wrote (counts, finite
  numbers, unit normals, bounding boxes of the housings' sizes) and that the
  program's loader scales each to a longest side from -1 to 1.
"""

import json
import os
import subprocess
import sys
import tempfile

import numpy as np

BUILD = os.environ.get("HALDORA_BUILD_DIR", "build")
SAMPLE = os.path.join(BUILD, "tests", "interop", "mesh", "mesh_sample")
MESHES = os.path.join(BUILD, "apps", "haldora", "meshes")
HOUSINGS = [("kolven2.zvm", 0, (101.0, 68.0, 26.0)), ("zod.zvm", 1, (100.0, 60.0, 28.0)),
            ("zoz.zvm", 2, (162.0, 83.0, 28.0))]


def write_zvm(path, records, count=None):
    records = np.asarray(records, dtype="<f4").reshape(-1, 9)
    n = len(records) if count is None else count
    with open(path, "wb") as f:
        f.write(b"ZVM1")
        f.write(np.array([n], dtype="<u4").tobytes())
        f.write(records.tobytes())


def read_zvm(path):
    data = np.fromfile(path, dtype=np.uint8)
    assert data[:4].tobytes() == b"ZVM1", path
    n = int(data[4:8].view("<u4")[0])
    assert n > 0 and n % 3 == 0, (path, n)
    assert data.size == 8 + 36 * n, (path, data.size, n)
    return data[8:].view("<f4").reshape(n, 9)


def srgb(linear):
    c = np.clip(np.asarray(linear, dtype=np.float64), 0.0, 1.0)
    return np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1.0 / 2.4) - 0.055)


def run(*args):
    out = subprocess.run([SAMPLE, *args], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def check_parser(folder):
    rng = np.random.default_rng(7)
    n = 12
    records = rng.uniform(-1.0, 1.0, size=(n, 9)).astype(np.float32)
    firsts = [0.5, 0.0031308, 0.0031309, -0.5, 2.0, 0.002, 0.0, 1.0]
    for t in range(n // 3):
        records[3 * t, 6:9] = [firsts[(2 * t) % 8], firsts[(2 * t + 1) % 8], 0.25]
    path = os.path.join(folder, "sample.zvm")
    write_zvm(path, records)
    got = run("parse", path)
    assert "error" not in got, got
    np.testing.assert_array_equal(np.array(got["positions"], dtype=np.float32), records[:, 0:3])
    np.testing.assert_array_equal(np.array(got["normals"], dtype=np.float32), records[:, 3:6])
    assert got["triangles"] == [[3 * t, 3 * t + 1, 3 * t + 2] for t in range(n // 3)], got["triangles"]
    want = srgb(records[0::3, 6:9].astype(np.float64))
    np.testing.assert_allclose(np.array(got["colours"]), want, atol=2e-6)
    assert abs(got["colours"][0][0] - 0.735357) < 1e-6, got["colours"][0]
    # The two sides of the linear segment's end meet without a step.
    assert abs(got["colours"][0][1] - 0.0404499) < 1e-6 and abs(got["colours"][1][0] - 0.0404512) < 1e-6

    def truncated(p):
        write_zvm(p, records[:3])
        with open(p, "r+b") as f:
            f.truncate(112)

    damaged = [
        ("short.zvm", lambda p: open(p, "wb").write(b"ZVM1\x03\x00\x00"), "not an ZVM1 file"),
        ("count.zvm", lambda p: write_zvm(p, records[:3], count=4),
         "ZVM vertex count 4 is not a whole number of triangles"),
        ("size.zvm", truncated, "ZVM size 112 does not match 3 vertices"),
    ]
    nan_records = records[:3].copy()
    nan_records[2, 8] = np.nan
    damaged.append(("nan.zvm", lambda p: write_zvm(p, nan_records), "ZVM file holds a non-finite number"))
    for name, make, text in damaged:
        p = os.path.join(folder, name)
        make(p)
        got = run("parse", p)
        assert got.get("error") == text, (name, got)


def check_housings():
    for name, key, size_mm in HOUSINGS:
        records = read_zvm(os.path.join(MESHES, name))
        assert np.all(np.isfinite(records)), name
        assert 25000 <= len(records) <= 50000, (name, len(records))
        positions, normals, colours = records[:, 0:3], records[:, 3:6], records[:, 6:9]
        np.testing.assert_allclose(np.linalg.norm(normals, axis=1), 1.0, atol=1e-5)
        assert np.all((colours >= 0.0) & (colours <= 1.0)), name
        low, high = positions.min(axis=0), positions.max(axis=0)
        np.testing.assert_allclose((high - low) * 1000.0, size_mm, atol=0.01)
        np.testing.assert_allclose((high + low) / 2.0, 0.0, atol=1e-6)
        loaded = run("load", str(key))
        assert loaded["vertices"] == len(records) and loaded["normals"] == len(records), (name, loaded)
        assert loaded["triangles"] * 3 == len(records), (name, loaded)
        extent = (high - low).astype(np.float64)
        np.testing.assert_allclose(loaded["half_extents"], extent / extent.max(), atol=1e-5)
        np.testing.assert_allclose(loaded["low"], -extent / extent.max(), atol=1e-5)
        np.testing.assert_allclose(loaded["high"], extent / extent.max(), atol=1e-5)
        assert abs(max(loaded["half_extents"]) - 1.0) < 1e-12, loaded


def main():
    with tempfile.TemporaryDirectory() as folder:
        check_parser(folder)
    check_housings()
    print("zvm1 meshes: parser, writer and housings agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
