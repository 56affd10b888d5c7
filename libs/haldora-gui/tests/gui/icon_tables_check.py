"""Checks a dump of the embedded picture tables with tools that are not ours.

usage: icon_tables_check.py <dump folder> <manifest> <art folder>

The dump holds svg.tsv and png.tsv (file <TAB> picture name) and the row
files. Every SVG row must inflate (raw deflate) to its art file byte for
byte; every PNG row must pass pngcheck with an IHDR of the natural size
(twice and three times for the "@2x" and "@3x" rows); rsvg-convert must
render every art file.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def rows(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n").split("\t", 1) for line in f if line.strip()]


def main():
    dump, manifest_path, art = sys.argv[1:4]
    manifest = {}
    with open(manifest_path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, drawing, w, h = line.rstrip("\n").split("\t")
            manifest[name] = (drawing, int(w), int(h))
    faults = []

    svg_rows = rows(os.path.join(dump, "svg.tsv"))
    if sorted(n for _, n in svg_rows) != sorted(manifest):
        faults.append("the SVG table and the manifest name different pictures")
    for file, name in svg_rows:
        with open(os.path.join(dump, file), "rb") as f:
            data = f.read()
        with open(os.path.join(art, manifest[name][0] + ".svg"), "rb") as f:
            want = f.read()
        try:
            if zlib.decompress(data, -15) != want:
                faults.append(f"{name}: inflates to other bytes than its art")
        except zlib.error as e:
            faults.append(f"{name}: {e}")

    for file, name in rows(os.path.join(dump, "png.tsv")):
        path = os.path.join(dump, file)
        base, _, suffix = name.partition("@")
        scale = {"": 1, "2x": 2, "3x": 3}.get(suffix)
        if base not in manifest or scale is None:
            faults.append(f"{name}: not a picture of the manifest")
            continue
        run = subprocess.run(["pngcheck", "-q", path], capture_output=True, text=True)
        if run.returncode != 0:
            faults.append(f"{name}: pngcheck: {run.stdout.strip()} {run.stderr.strip()}")
        with open(path, "rb") as f:
            head = f.read(24)
        w, h = struct.unpack(">II", head[16:24])
        _, mw, mh = manifest[base]
        if (w, h) != (mw * scale, mh * scale):
            faults.append(f"{name}: IHDR {w} x {h}, natural size {mw} x {mh} x {scale}")

    drawings = sorted({d for d, _, _ in manifest.values()})
    with tempfile.TemporaryDirectory() as tmp:
        for d in drawings:
            run = subprocess.run(["rsvg-convert", "-o", os.path.join(tmp, "out.png"),
                                  os.path.join(art, d + ".svg")], capture_output=True, text=True)
            if run.returncode != 0:
                faults.append(f"{d}: rsvg-convert: {run.stderr.strip()}")

    for fault in faults:
        print(fault)
    print(f"{len(svg_rows)} SVG rows, {len(drawings)} drawings checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
