#!/usr/bin/python3
"""Prints, for each argument, 1 when Python's float() reads it as a finite
number and 0 otherwise, one per line."""
import math
import sys

for text in sys.argv[1:]:
    try:
        print(1 if math.isfinite(float(text)) else 0)
    except ValueError:
        print(0)
