#!/usr/bin/python3
"""Writes a DBC file with canmatrix for the CAN filters page's library list.

  write <file>
      a standard 0x7F, an extended 0x100, a J1939 parameter group
      0x18FEF100 and a CAN FD frame 0x123, each with one signal; then reads
      the file back with canmatrix and prints one line per message:
      "<name> <identifier in hex> <1 when extended, else 0>".

The program's own code is never used.
"""
import sys

import canmatrix
import canmatrix.formats


def write(path):
    matrix = canmatrix.CanMatrix()
    for name, ident, extended, fd, j1939 in (
        ("Speed", 0x7F, False, False, False),
        ("Test", 0x100, True, False, False),
        ("EEC1", 0x18FEF100, True, False, True),
        ("FdFrame", 0x123, False, True, False),
    ):
        frame = canmatrix.Frame(name, size=8)
        frame.arbitration_id = canmatrix.ArbitrationId(ident, extended=extended)
        frame.is_fd = fd
        frame.is_j1939 = j1939
        frame.add_signal(canmatrix.Signal(name + "_Sig", start_bit=0, size=8, is_little_endian=True,
                                          is_signed=False))
        matrix.add_frame(frame)
    canmatrix.formats.dumpp({"": matrix}, path)
    read = canmatrix.formats.loadp_flat(path)
    for frame in read.frames:
        print(frame.name, hex(frame.arbitration_id.id), 1 if frame.arbitration_id.extended else 0)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit("usage: bus_editor_library_canmatrix.py write <file>")
