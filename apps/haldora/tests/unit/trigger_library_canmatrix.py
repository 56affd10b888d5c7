#!/usr/bin/python3
"""Lists a DBC file as canmatrix reads it: per frame a line
"F <id> <extended 0/1> <name>", then per signal "S <name>\t<unit>"."""
import sys

import canmatrix.formats

for matrix in canmatrix.formats.loadp(sys.argv[1]).values():
    for frame in matrix.frames:
        print(f"F {frame.arbitration_id.id} {int(frame.arbitration_id.extended)} {frame.name}")
        for signal in frame.signals:
            print(f"S {signal.name}\t{signal.unit or ''}")
