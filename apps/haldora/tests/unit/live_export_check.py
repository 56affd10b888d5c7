"""Reads the live trace export's files with independent readers and prints
what they found, one line each, for the C++ test to compare.

  frames asc|blf FILE   python-can's ASCReader / BLFReader: every message
  objects FILE          a plain walk of the BLF objects (containers inflated)
  csv FILE HEX...       Python's csv module; every value read back with
                        float() must be the double given in C hex form
"""

import csv
import json
import math
import os
import struct
import sys
import time
import zlib

os.environ["TZ"] = "UTC"
time.tzset()


def frames(kind, path):
    import can

    if kind == "asc":
        reader = can.ASCReader(path, relative_timestamp=False)
    else:
        reader = can.BLFReader(path)
    for m in reader:
        print(
            "%.6f ch=%s id=%x ext=%d fd=%d brs=%d err=%d rx=%d dlc=%d data=%s"
            % (
                m.timestamp,
                m.channel,
                m.arbitration_id,
                m.is_extended_id,
                m.is_fd,
                m.bitrate_switch,
                m.is_error_frame,
                m.is_rx,
                m.dlc,
                bytes(m.data).hex(),
            )
        )


def inner_objects(data):
    at = 0
    while at + 32 <= len(data):
        sig, header_size, header_version, size, kind = struct.unpack_from("<4sHHLL", data, at)
        if sig != b"LOBJ":
            raise SystemExit("no object signature at %d" % at)
        flags, client, version, stamp = struct.unpack_from("<LHHQ", data, at + 16)
        body = data[at + header_size : at + size]
        yield kind, size, version, flags, stamp, body
        at += size + size % 4


def objects(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"LOGG":
        raise SystemExit("no file signature")
    header_size, = struct.unpack_from("<L", raw, 4)
    count, = struct.unpack_from("<L", raw, 32)
    seen = 0
    at = header_size
    while at + 16 <= len(raw):
        sig, hsize, hver, outer_size, outer_kind = struct.unpack_from("<4sHHLL", raw, at)
        if sig != b"LOBJ" or outer_kind != 10:
            raise SystemExit("not a container at %d" % at)
        method, unpacked = struct.unpack_from("<H6xL4x", raw, at + 16)
        packed = raw[at + 32 : at + outer_size]
        data = zlib.decompress(packed) if method == 2 else packed
        if len(data) != unpacked:
            raise SystemExit("container size mismatch")
        for kind, size, version, flags, stamp, body in inner_objects(data):
            seen += 1
            line = "type=%d size=%d version=%d flags=%d time=%d" % (kind, size, version, flags, stamp)
            if kind == 101:
                channel, dlc, valid = struct.unpack_from("<BBB", body, 0)
                line += " ch=%d dlc=%d valid=%d" % (channel, dlc, valid)
            elif kind in (1, 73, 12, 15):
                channel, = struct.unpack_from("<H", body, 0)
                line += " ch=%d" % channel
            elif kind == 57:
                channel, = struct.unpack_from("<H", body, 12)
                line += " ch=%d" % channel
            print(line)
        at += outer_size + outer_size % 4
    print("count=%d seen=%d" % (count, seen))


def csv_values(path, expected):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["Time (s)", "Bus", "Signal", "Value", "Unit"]:
        raise SystemExit("header %r" % rows[0])
    rows = rows[1:]
    if len(rows) != len(expected):
        raise SystemExit("%d rows for %d values" % (len(rows), len(expected)))
    for row, hexed in zip(rows, expected):
        stamp, bus, signal, value, unit = row
        if "e" in value.lower().replace("infinity", "").replace("nan", ""):
            raise SystemExit("exponent in %r" % value)
        if len(stamp.split(".")[-1]) != 6:
            raise SystemExit("time %r" % stamp)
        want = float.fromhex(hexed)
        got = float(value)
        same = (math.isnan(want) and math.isnan(got)) or (got == want and math.copysign(1, got) == math.copysign(1, want))
        if not same:
            raise SystemExit("%r read back as %r, wanted %r" % (value, got, want))
        print(json.dumps([stamp, bus, signal, value, unit]))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "frames":
        frames(sys.argv[2], sys.argv[3])
    elif mode == "objects":
        objects(sys.argv[2])
    else:
        csv_values(sys.argv[2], sys.argv[3:])
