"""The BLF export of a ZVD log (write_blf over the sample log of its unit
tests) read back by python3-can (Debian): every CAN, CAN FD and CAN error
frame of the log with its time, channel, identifier, flags and data; and,
with zlib alone, the object types and the header's object count (python-can
passes LIN objects over).

The sample log starts 2026-12-16 13:45:30 (from its name); one time-stamp
count is 10 us and its first frame lies at 0 s."""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

os.environ["TZ"] = "UTC"

import can  # noqa: E402

START_TS = 1797428730.0  # 2026-12-16 13:45:30 UTC

# time (s), channel (bus, from 0), id, extended, remote, fd, brs, rx, data
FRAMES = [
    (0.0, 0, 0x123, False, False, False, False, True, bytes([1, 2])),
    (0.001, 2, 0x18FEF100, True, False, False, False, False, bytes([0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87])),
    (0.0025, 0, 0x456, False, False, True, True, True, bytes(range(0xA0, 0xAC))),
    (0.003, 2, 0x7FF, False, False, True, False, False, bytes([0xDE, 0xAD, 0xBE, 0xEF, 0x42])),
    (0.004, 0, 0x321, False, True, False, False, True, b""),
    (0.005, 0, None),  # CRC error
    (0.005, 0, None),  # form error
    (0.012, 0, 0x1FFFFFFF, True, False, False, False, True, bytes([0xFF])),
]
TYPES = [1, 1, 101, 101, 1, 73, 73, 57, 12, 15, 1]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def object_types(path):
    data = open(path, "rb").read()
    check(data[:4] == b"LOGG", path + " signature")
    file_size, _, count = struct.unpack_from("<QQI", data, 16)
    check(file_size == len(data), path + " file size")
    inner = b""
    pos = 144
    while pos < len(data):
        size, kind = struct.unpack_from("<II", data, pos + 8)
        check(kind == 10, path + " container")
        n = size - 32
        inner += zlib.decompress(data[pos + 32:pos + 32 + n])
        pos += 32 + n + n % 4
    types = []
    at = 0
    while at < len(inner):
        check(inner[at:at + 4] == b"LOBJ", "%s object at %d" % (path, at))
        size, kind = struct.unpack_from("<II", inner, at + 8)
        types.append(kind)
        at += size
        while at < len(inner) and inner[at] == 0:
            at += 1
    return count, types


def check_file(path):
    name = os.path.basename(path)
    count, types = object_types(path)
    check(types == TYPES, "%s object types %r" % (name, types))
    check(count == len(TYPES), "%s header count %d" % (name, count))

    reader = can.BLFReader(path)
    check(abs(reader.start_timestamp - START_TS) < 1e-6, "%s start %r" % (name, reader.start_timestamp))
    got = list(reader)
    check(len(got) == len(FRAMES), "%s: python-can read %d frames, want %d" % (name, len(got), len(FRAMES)))
    for k, (m, f) in enumerate(zip(got, FRAMES)):
        where = "%s frame %d" % (name, k)
        check(abs(m.timestamp - (START_TS + f[0])) < 1e-6, "%s time %r" % (where, m.timestamp - START_TS))
        check(m.channel == f[1], "%s channel %r" % (where, m.channel))
        if f[2] is None:
            check(m.is_error_frame, where + " error frame")
            continue
        _, _, ident, ext, remote, fd, brs, rx, data = f
        check(not m.is_error_frame, where + " not an error frame")
        check(m.arbitration_id == ident, "%s id %#x" % (where, m.arbitration_id))
        check(m.is_extended_id == ext, where + " extended flag")
        check(m.is_remote_frame == remote, where + " remote flag")
        check(m.is_fd == fd, where + " FD flag")
        check(m.bitrate_switch == brs, where + " bit-rate switch")
        check(m.is_rx == rx, where + " direction")
        check(m.dlc == len(data), "%s DLC %d" % (where, m.dlc))
        check(bytes(m.data) == data, "%s data %s" % (where, bytes(m.data).hex()))


def main():
    build = os.environ.get("HALDORA_BUILD_DIR", "")
    program = os.path.join(build, "tests", "interop", "blf", "blf_records_export")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        for name in ("export.blf", "export_legacy.blf"):
            check_file(os.path.join(folder, name))
        check(sorted(os.listdir(folder)) == ["export.blf", "export_legacy.blf"], "no temporary files left")
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("blf export interop: python-can reads every frame of the log back")


if __name__ == "__main__":
    main()
