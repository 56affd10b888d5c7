"""Checks font files with fontconfig's own reader, independently of FreeType
as the program uses it: each argument is "path|face|family|weight" and
fc-query must report that family, that fontconfig weight (80 regular,
200 bold) and that face index. Prints each mismatch; exit 1 on any."""
import subprocess
import sys


def query(path, face):
    out = subprocess.run(
        ["fc-query", "-i", face, "-f", "%{family[0]}|%{weight}|%{index}\n", path],
        check=True, capture_output=True, text=True).stdout.strip()
    return out.split("|")


def main(args):
    bad = 0
    for arg in args:
        path, face, family, weight = arg.split("|")
        try:
            got = query(path, face)
        except (subprocess.CalledProcessError, FileNotFoundError) as e:
            print(f"{path}: fc-query failed: {e}")
            bad += 1
            continue
        if got != [family, weight, face]:
            print(f"{path} face {face}: fc-query gives {got}, expected {[family, weight, face]}")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
