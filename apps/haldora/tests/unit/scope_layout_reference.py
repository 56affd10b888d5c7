"""Independent checks of the scope layout file.

numbers FILE: for each line, Python's repr of the float it reads as,
normalised from exponent form to plain decimals (and without a trailing
".0"); the writer's text must be exactly this.
utf8 FILE: for each path listed, "ok" when the file decodes as strict
UTF-8, else "bad".
"""
import sys
from decimal import Decimal


def plain(text):
    x = float(text)
    r = repr(x)
    if "e" in r or "E" in r:
        r = format(Decimal(r), "f")
    if r.endswith(".0"):
        r = r[:-2]
    return r


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    for line in lines:
        if mode == "numbers":
            out = plain(line)
            assert float(out) == float(line)
            print(out)
        else:
            with open(line, "rb") as g:
                data = g.read()
            try:
                data.decode("utf-8", errors="strict")
                print("ok")
            except UnicodeDecodeError:
                print("bad")


main()
