#!/usr/bin/python3
"""Lists the DBC file given as canmatrix reads it: per frame a line
"F <id> <extended 0/1> <CAN FD 0/1> <J1939 0/1> <name>", then per signal
"S <name> <role>", the role M for the multiplexor, m for a multiplexed
signal and - for a plain one."""
import logging
import sys
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import canmatrix.formats  # noqa: E402

matrix = canmatrix.formats.loadp_flat(sys.argv[1])
for frame in matrix.frames:
    print("F", frame.arbitration_id.id, int(bool(frame.arbitration_id.extended)), int(bool(frame.is_fd)),
          int(bool(frame.is_j1939)), frame.name)
    for signal in frame.signals:
        role = "M" if signal.is_multiplexer else ("m" if signal.multiplex is not None else "-")
        print("S", signal.name, role)
