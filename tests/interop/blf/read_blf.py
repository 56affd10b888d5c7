"""Reads the BLF files our writer produces with python3-can (Debian) and
checks every CAN, CAN FD and CAN error frame it sees against the frames the
fixture wrote; a small structural reader of our own, written from the public
BLF layout, checks the file header, the container framing and padding, and
the LIN objects that python-can passes over."""

import math
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# python-can turns the header's start time into a timestamp through the
# local time zone; pin it.
os.environ["TZ"] = "UTC"
time.tzset()

import can  # noqa: E402  (after the time zone is pinned)

START = (2026, 12, 16, 13, 45, 30, 250)
START_TS = 1797428730.25  # 2026-12-16 13:45:30.250 UTC
FD_LENGTHS = [0, 1, 5, 8, 12, 13, 20, 33, 64]
FD_CODE_LENGTHS = [0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64]
ERROR_CODES = [3, 0, 1, 2, 4, 7]

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def can_id(i, extended):
    return (i * 104729) & 0x1FFFFFFF if extended else (i * 7919) % 0x800


def fd_code(n):
    for code, length in enumerate(FD_CODE_LENGTHS):
        if n <= length:
            return code
    return 15


def timestamp_ns(i, legacy):
    # Whole microseconds of the time snapped to the nanosecond first, so that
    # 0.01025 s (a hair below in binary) is 10250 us, not 10249.
    t = i * 0.00025 + 0.001
    return int(math.floor(t * 1e9 + 0.5) / 1000.0) * 1000


def expected_objects(n, legacy, classic):
    """The objects the fixture writes, as dictionaries, in order."""
    out = []
    for i in range(n):
        ts = timestamp_ns(i, legacy)
        bus = i % 4
        kind = 0 if classic else i % 10
        if kind <= 5:
            ext = i % 3 == 0
            remote = i % 17 == 0
            dlc = i % 9
            data = b"" if remote else bytes((i + j) & 0xFF for j in range(dlc))
            out.append(dict(type=1, ts=ts, id=can_id(i, ext), ext=ext, remote=remote, fd=False, brs=False,
                            dlc=dlc, data=data.ljust(dlc, b"\0"), rx=i % 2 == 0, channel=bus))
        elif kind <= 7:
            length = FD_LENGTHS[i % 9]
            code = fd_code(length)
            ext = i % 5 == 0
            data = bytes((3 * i + j) & 0xFF for j in range(length)).ljust(FD_CODE_LENGTHS[code], b"\0")
            out.append(dict(type=101, ts=ts, id=can_id(i, ext), ext=ext, remote=i % 17 == 0, fd=True, brs=i % 4 == 0,
                            dlc=FD_CODE_LENGTHS[code], code=code, data=data, rx=i % 2 == 0, channel=bus))
        elif kind == 8:
            code = i % 7
            flag = (i // 10) % 2 == 1
            d = 1 if (not flag or legacy) else 0
            ecc = (ERROR_CODES[code] if code < 6 else 3) | 0x80 | (0 if d else 0x40)
            out.append(dict(type=73, ts=ts, channel=bus, ecc=ecc, ext_flags=((ecc << 6) | (d << 5)) & 0xFFFF))
        else:
            lin_id = i % 64
            dlc = (i // 10) % 10
            variant = (i // 10) % 4
            tx = (i // 10) % 3 == 0
            data = bytes((0x40 + i + j) & 0xFF for j in range(min(dlc, 8))).ljust(8, b"\0")
            if variant == 0 and dlc <= 8:
                out.append(dict(type=57, ts=ts, channel=bus, lin_id=lin_id, dlc=dlc, data=data, tx=tx))
            elif variant == 1 and dlc <= 8:
                out.append(dict(type=12, ts=ts, channel=bus, lin_id=lin_id, dlc=dlc, data=data, tx=tx))
            elif variant == 2:
                out.append(dict(type=15, ts=ts, channel=bus, lin_id=lin_id, dlc=dlc))
    return out


SIZES = {1: lambda o: 48, 101: lambda o: 72 + o["dlc"], 73: lambda o: 64, 57: lambda o: 184, 12: lambda o: 52,
         15: lambda o: 40}


def systemtime(fields):
    return struct.unpack("<8H", fields)


def add_ns(ns):
    import datetime
    t = datetime.datetime(*START[:6], START[6] * 1000) + datetime.timedelta(microseconds=ns // 1000)
    wd = (t.weekday() + 1) % 7  # SYSTEMTIME counts from Sunday
    return (t.year, t.month, wd, t.day, t.hour, t.minute, t.second, t.microsecond // 1000)


def check_structure(path, objects, legacy):
    data = open(path, "rb").read()
    name = os.path.basename(path)
    check(data[:4] == b"LOGG", name + " signature")
    (hsize,) = struct.unpack_from("<I", data, 4)
    file_size, usize, count, read = struct.unpack_from("<QQII", data, 16)
    check(hsize == 144, name + " header size")
    check(file_size == len(data), "%s file size %d vs %d" % (name, file_size, len(data)))
    check(count == len(objects), "%s object count %d vs %d" % (name, count, len(objects)))
    check(read == 0, name + " objects read")
    padded = [SIZES[o["type"]](o) + (0 if legacy else SIZES[o["type"]](o) % 4) for o in objects]
    check(usize == 144 + sum(padded), "%s uncompressed size %d" % (name, usize))
    start = systemtime(data[40:56])
    check(start == add_ns(0), "%s start time %r" % (name, start))
    last = max([o["ts"] for o in objects], default=0)
    check(systemtime(data[56:72]) == add_ns(last), "%s last object time %r" % (name, systemtime(data[56:72])))
    check(data[72:144] == bytes(72), name + " reserved bytes")

    # Containers, then the objects inside them.
    inner = bytearray()
    pos = 144
    containers = 0
    while pos < len(data):
        sig, hs, hv, size, otype = struct.unpack_from("<4sHHII", data, pos)
        method, _, _, unc = struct.unpack_from("<HHIQ", data, pos + 16)
        check(sig == b"LOBJ" and hs == 16 and hv == 1 and otype == 10 and method == 2, name + " container header")
        n = size - 32
        raw = zlib.decompress(data[pos + 32:pos + 32 + n])
        check(len(raw) == unc, name + " container uncompressed size")
        check(len(raw) <= 0x9FFFFF, name + " container over the limit")
        check(data[pos + 32 + n:pos + 32 + n + n % 4] == bytes(n % 4), name + " container padding")
        inner += raw
        pos += 32 + n + n % 4
        containers += 1
    check(pos == len(data), name + " trailing bytes")

    pos = 0
    for k, o in enumerate(objects):
        sig, hs, hv, size, otype, flags, client, version, ts = struct.unpack_from("<4sHHIIIHHQ", inner, pos)
        where = "%s object %d" % (name, k)
        check(sig == b"LOBJ" and hs == 32 and hv == 1 and flags == 2 and client == 0, where + " header")
        check(otype == o["type"], "%s type %d, want %d" % (where, otype, o["type"]))
        check(size == SIZES[o["type"]](o), "%s size %d" % (where, size))
        check(ts == o["ts"], "%s time %d, want %d" % (where, ts, o["ts"]))
        body = inner[pos + 32:pos + size]
        if otype == 57:
            check(version == (0 if legacy else 1), where + " LIN version")
            sof, baud, ch = struct.unpack_from("<QIH", body, 0)
            msg_id, nad, lin_id, dlc, model = struct.unpack_from("<HBBBB", body, 34)
            check(sof == ts and ch == o["channel"] + 1, where + " LIN start/channel")
            check(msg_id == (o["lin_id"] if legacy else 0) and lin_id == o["lin_id"] and dlc == o["dlc"], where + " LIN id")
            check(model == (0 if legacy else 0xFF), where + " LIN checksum model")
            check(bytes(body[112:120]) == o["data"], where + " LIN data")
            check(body[122] == (1 if o["tx"] else 0), where + " LIN direction")
        elif otype == 12:
            ch, lin_id, dlc = struct.unpack_from("<HBB", body, 0)
            check(ch == o["channel"] + 1 and lin_id == o["lin_id"] and dlc == o["dlc"], where + " LIN checksum fields")
            check(bytes(body[4:12]) == o["data"] and body[18] == (1 if o["tx"] else 0), where + " LIN checksum data")
        elif otype == 15:
            ch, lin_id, dlc = struct.unpack_from("<HBB", body, 0)
            check(ch == o["channel"] + 1 and lin_id == o["lin_id"] and dlc == o["dlc"], where + " LIN send error")
        elif otype == 73:
            check(body[8] == o["ecc"], "%s error code %#x, want %#x" % (where, body[8], o["ecc"]))
            check(struct.unpack_from("<H", body, 20)[0] == o["ext_flags"], where + " error extended flags")
        pad = 0 if legacy else size % 4
        check(inner[pos + size:pos + size + pad] == bytes(pad), where + " padding")
        pos += size + pad
    check(pos == len(inner), "%s %d bytes after the last object" % (name, len(inner) - pos))
    return containers


def check_with_python_can(path, objects):
    name = os.path.basename(path)
    reader = can.BLFReader(path)
    check(abs(reader.start_timestamp - START_TS) < 1e-6, "%s python-can start %r" % (name, reader.start_timestamp))
    got = list(reader)
    want = [o for o in objects if o["type"] in (1, 101, 73)]
    check(len(got) == len(want), "%s python-can read %d frames, want %d" % (name, len(got), len(want)))
    for k, (m, o) in enumerate(zip(got, want)):
        where = "%s frame %d" % (name, k)
        check(abs(m.timestamp - (START_TS + o["ts"] / 1e9)) < 2e-6, "%s time %r" % (where, m.timestamp))
        check(m.channel == o["channel"], "%s channel %r" % (where, m.channel))
        if o["type"] == 73:
            check(m.is_error_frame, where + " error frame")
            continue
        check(not m.is_error_frame, where + " not an error frame")
        check(m.arbitration_id == o["id"], "%s id %#x want %#x" % (where, m.arbitration_id, o["id"]))
        check(m.is_extended_id == o["ext"], where + " extended flag")
        check(m.is_remote_frame == o["remote"], where + " remote flag")
        check(m.is_fd == o["fd"], where + " FD flag")
        check(m.bitrate_switch == o["brs"], where + " bit-rate switch")
        check(m.is_rx == o["rx"], where + " direction")
        check(m.dlc == o["dlc"], "%s DLC %d want %d" % (where, m.dlc, o["dlc"]))
        # python-can keeps no data for a remote frame.
        want_data = b"" if o["remote"] else o["data"]
        check(bytes(m.data) == want_data, "%s data %s want %s" % (where, bytes(m.data).hex(), want_data.hex()))


def main():
    build = os.environ.get("HALDORA_BUILD_DIR", "")
    program = os.path.join(build, "tests", "interop", "blf", "blf_fixture")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        for name, n, legacy, classic in (("padded.blf", 2000, False, False), ("legacy.blf", 2000, True, False),
                                         ("large.blf", 230000, False, True), ("empty.blf", 0, False, False)):
            path = os.path.join(folder, name)
            objects = expected_objects(n, legacy, classic)
            containers = check_structure(path, objects, legacy)
            if name == "large.blf":
                check(containers == 2, "large.blf has %d containers, want 2" % containers)
            if name == "empty.blf":
                check(os.path.getsize(path) == 144, "empty.blf is only the header")
            check_with_python_can(path, objects)
    for f in failures[:40]:
        print("FAIL:", f)
    if failures:
        print("%d failures" % len(failures))
        sys.exit(1)
    print("blf interop: python-can and the structural check agree with the written frames")


if __name__ == "__main__":
    main()
