"""Renders each SVG file given with rsvg-convert (librsvg) and checks that a
PNG comes out; prints what failed and exits with status 1 when any did."""
import os
import subprocess
import sys
import tempfile


def main():
    bad = 0
    with tempfile.TemporaryDirectory() as out:
        for i, name in enumerate(sys.argv[1:]):
            png = os.path.join(out, f"{i}.png")
            run = subprocess.run(["rsvg-convert", "-o", png, name], capture_output=True, text=True)
            ok = run.returncode == 0 and os.path.exists(png)
            if ok:
                with open(png, "rb") as f:
                    ok = f.read(8) == b"\x89PNG\r\n\x1a\n"
            if not ok:
                bad += 1
                with open(name) as f:
                    print("not rendered:", f.read(), run.stderr)
    print(f"rendered {len(sys.argv) - 1} documents")
    sys.exit(1 if bad else 0)


main()
