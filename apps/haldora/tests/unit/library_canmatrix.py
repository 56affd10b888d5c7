#!/usr/bin/python3
"""Writes one vehicle database with canmatrix as DBC and as ARXML into the
folder given (a standard frame, an extended frame, a J1939 frame and a
multiplexed frame), reads each file back with canmatrix and lists it: per
file a line "FILE <name>", then per frame "F <id> <extended 0/1> <name>"
and per signal "S <name>"."""
import logging
import os
import sys
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402


def signal(name, start, size, **more):
    return canmatrix.Signal(name, start_bit=start, size=size, is_little_endian=True, **more)


def frame(name, identifier, extended, signals, **more):
    made = canmatrix.Frame(name, arbitration_id=canmatrix.ArbitrationId(identifier, extended=extended), size=8, **more)
    for s in signals:
        made.add_signal(s)
    return made


matrix = canmatrix.CanMatrix()
matrix.add_frame(frame("EngineData", 0xC8, False, [signal("EngineRPM", 0, 16, unit="rpm"), signal("Torque", 16, 16)]))
matrix.add_frame(frame("Diag", 0x123, True, [signal("DiagCode", 0, 8)]))
matrix.add_frame(frame("EEC1", 0x0CF00400, True, [signal("EngineSpeed", 24, 16, unit="rpm")], is_j1939=True))
mux = frame("Muxed", 0x300, False, [
    signal("Selector", 0, 8, multiplex="Multiplexor"),
    signal("ValueA", 8, 16, multiplex=0),
    signal("ValueB", 8, 16, multiplex=1),
])
matrix.add_frame(mux)

folder = sys.argv[1]
for name in ("vehicle.dbc", "vehicle.arxml"):
    path = os.path.join(folder, name)
    canmatrix.formats.dumpp({"": matrix}, path)
    print(f"FILE {name}")
    for read in canmatrix.formats.loadp(path).values():
        for f in read.frames:
            print(f"F {f.arbitration_id.id} {int(f.arbitration_id.extended)} {f.name}")
            for s in f.signals:
                print(f"S {s.name}")
