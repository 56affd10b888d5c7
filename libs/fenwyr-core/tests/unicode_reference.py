# Independent reference for our lower-casing: Python's str.lower(), which
# applies Unicode's full lower-case mapping with the final-sigma rule.
# Reads one hexadecimal UTF-8 text per line and prints "<hex> <lowered hex>".
import sys

with open(sys.argv[1], encoding="ascii") as f:
    for line in f:
        h = line.strip()
        text = bytes.fromhex(h).decode("utf-8")
        print(h, text.lower().encode("utf-8").hex())
