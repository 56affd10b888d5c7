"""Compares the alpha of our rendered icons with librsvg's.

Arguments come in fours: an SVG file, our raw straight-alpha RGBA pixels,
width, height. Each SVG is rendered by rsvg-convert at that size; the alpha
planes must have a mean absolute difference under 2 % of full scale and 99 %
of pixels within 64 levels. Prints each picture's figures; exits 1 on any
failure.
"""
import io
import subprocess
import sys

import numpy as np
from PIL import Image


def main():
    args = sys.argv[1:]
    bad = 0
    for i in range(0, len(args), 4):
        svg, raw, w, h = args[i], args[i + 1], int(args[i + 2]), int(args[i + 3])
        png = subprocess.run(["rsvg-convert", "-w", str(w), "-h", str(h), svg], capture_output=True, check=True)
        ref = np.asarray(Image.open(io.BytesIO(png.stdout)).convert("RGBA"), dtype=np.int32)[:, :, 3]
        with open(raw, "rb") as f:
            ours = np.frombuffer(f.read(), dtype=np.uint8).reshape(h, w, 4)[:, :, 3].astype(np.int32)
        diff = np.abs(ref - ours)
        mean = diff.mean() / 255.0
        within = (diff <= 64).mean()
        ok = ref.shape == ours.shape and mean < 0.02 and within >= 0.99
        print(f"{svg}: mean {mean * 100:.2f} % within-64 {within * 100:.2f} %{'' if ok else ' FAILED'}")
        bad += not ok
    print(f"compared {len(args) // 4} pictures")
    sys.exit(1 if bad else 0)


main()
