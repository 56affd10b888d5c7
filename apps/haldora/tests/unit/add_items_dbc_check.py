#!/usr/bin/python3
"""Writes a DBC file with canmatrix for the add-items dialog's identifier texts.

  write <file>
      one message of each kind, each with one signal: standard 0x1A,
      extended 0x1A, CAN FD standard 0x7FF, CAN FD extended 0x1ABCDE and a
      J1939 parameter group 0x18FEF100.

The program's own code is never used.
"""
import sys

import canmatrix
import canmatrix.formats


def write(path):
    matrix = canmatrix.CanMatrix()
    for name, ident, extended, fd, j1939 in (
        ("StdShort", 0x1A, False, False, False),
        ("ExtShort", 0x1A, True, False, False),
        ("FdStd", 0x7FF, False, True, False),
        ("FdExt", 0x1ABCDE, True, True, False),
        ("J1939Msg", 0x18FEF100, True, False, True),
    ):
        frame = canmatrix.Frame(name, size=8)
        frame.arbitration_id = canmatrix.ArbitrationId(ident, extended=extended)
        frame.is_fd = fd
        frame.is_j1939 = j1939
        frame.add_signal(canmatrix.Signal(name + "_Sig", start_bit=0, size=8, is_little_endian=True,
                                          is_signed=False, unit="u"))
        matrix.add_frame(frame)
    canmatrix.formats.dumpp({"": matrix}, path)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit("usage: add_items_dbc_check.py write <file>")
