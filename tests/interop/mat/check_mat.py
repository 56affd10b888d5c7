"""Reads a MAT file written by mat_write_sample with scipy and checks every
variable's name, shape and values."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "sample.mat")
        subprocess.run([writer, path, os.path.join(tmp, "spill")], check=True)
        with open(path, "rb") as f:
            head = f.read(128)
        assert head.startswith(b"MATLAB 5.0 MAT-file, Platform: Microsoft Windows NT 10.0, Created on: "), head
        assert head[124:128] == b"\x00\x01IM", head[124:128]

        data = scipy.io.loadmat(path)
        names = sorted(k for k in data if not k.startswith("__"))
        want = sorted(["Engine_Speed_rpm", "Speed", "Speed_1", "_2nd_gear", "Temp_rature", "Long"])
        assert names == want, names

        def check(name, times, values):
            m = data[name]
            assert m.dtype == np.float64, (name, m.dtype)
            assert m.shape == (len(times), 2), (name, m.shape)
            if len(times):
                np.testing.assert_array_equal(m[:, 0], np.array(times))
                np.testing.assert_array_equal(m[:, 1], np.array(values))

        check("Engine_Speed_rpm", [0.0, 0.001, 0.002], [800.0, 900.0, 1000.0])
        check("Speed", [0.0, 0.001, 0.002, 0.003], [0.0, 1.5, 3.0, 4.5])
        check("Speed_1", [0.0, 0.001], [0.0, -1.0])
        check("_2nd_gear", [0.0], [2.0])
        assert data["Temp_rature"].size == 0, data["Temp_rature"].shape
        n = 20000
        check("Long", [i * 0.001 for i in range(n)], [math.sin(i * 0.01) for i in range(n)])
    print("mat: scipy reads names, shapes and values")


if __name__ == "__main__":
    main()
