"""Reads an imu-mapping.json with the standard library.

Prints the value in canonical form (sorted keys, no spaces) on the first
line, then "layout ok" when the file's text is exactly the value written
sorted with two spaces of indentation, else "layout differs".
"""
import json
import sys

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
value = json.loads(text)
print(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
pretty = json.dumps(value, sort_keys=True, indent=2, ensure_ascii=False)
print("layout ok" if text.rstrip("\n") == pretty else "layout differs")
