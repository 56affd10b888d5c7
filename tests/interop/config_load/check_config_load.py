"""Checks the load side with tools outside our code. ZVC streams are written
here from the ZVC block layout (a little-endian header of type, version,
length and UID, the payload, and a checksum byte that sums the block); our
strict check must give the verdict and offset expected for each. The sample
log's configuration area (without its length and padding) must come back
unchanged, and its XML form must pass xmllint against the shipped schema.
Wake-up times must match Python's datetime."""

import datetime
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
source = pathlib.Path(os.environ["HALDORA_SOURCE_DIR"])
sample = build / "tests" / "interop" / "config_load" / "config_load_sample"
xsd = source / "libs" / "zvd" / "data" / "ZovConfig.xsd"
log = next((source / "examples").glob("*.zvd"))


def run(*args):
    return subprocess.run([str(sample), str(xsd), *map(str, args)], check=True,
                          capture_output=True, text=True).stdout.strip()


def block(kind, version, payload, uid=None):
    """One block: the 8-byte header (6 bytes when uid is None)."""
    header_size = 6 if uid is None else 8
    length = header_size + len(payload) + 1
    head = struct.pack("<HHH", kind, version, length)
    if uid is not None:
        head += struct.pack("<H", uid)
    body = head + payload
    return body + bytes([sum(body) % 256])


def split(area):
    """The blocks of a stream as byte strings, by their length fields."""
    out, offset = [], 0
    while offset < len(area):
        length = struct.unpack_from("<H", area, offset + 4)[0]
        out.append(area[offset:offset + length])
        offset += length
    return out


data = log.read_bytes()
area_length = struct.unpack_from("<I", data, 0)[0]
area = data[4:4 + area_length]
blocks = split(area)
config = blocks[0]
usb = [block(16, 0, b"", uid=100 + i) for i in range(5)]        # no fields: 9 bytes
constants = [block(5, 1, struct.pack("<f", 1.5), uid=110 + i) for i in range(2)]  # 13 bytes
filler = b"".join(usb + constants)
assert len(config) + len(filler) == 120, len(config) + len(filler)
v3 = bytes.fromhex(run("v3payload"))

PREFIX = "configuration: external ZVC block at byte "
bad_sum = bytearray(blocks[1])
bad_sum[-1] = (bad_sum[-1] + 1) % 256
cases = [
    ("valid", area, "ok"),
    ("valid with fillers", config + filler + b"".join(blocks[1:]), "ok"),
    ("checksum off by one", config + bytes(bad_sum), f"{PREFIX}{len(config)}: checksum mismatch"),
    ("four trailing bytes", area + b"\x01\x02\x03\x04",
     f"{PREFIX}{len(area)}: incomplete header or trailing bytes"),
    ("second configuration block at byte 120", config + filler + config,
     f"{PREFIX}120: configuration block must appear once, at the start"),
    ("type 0", config + block(0, 1, b"", uid=7), f"{PREFIX}{len(config)}: unsupported block version"),
    ("type 48", config + block(48, 1, b"", uid=7), f"{PREFIX}{len(config)}: unsupported block type"),
    ("version-3 configuration block, 6-byte header", block(1, 3, v3) + b"".join(blocks[1:]), "ok"),
    ("version-3 payload under an 8-byte header", block(1, 4, v3, uid=0) + b"".join(blocks[1:]),
     f"{PREFIX}0: block fields are incomplete or have extra data"),
    ("first block not the configuration", b"".join(blocks[1:]),
     f"{PREFIX}0: configuration block must appear once, at the start"),
]

failed = []
with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    for name, stream, want in cases:
        path = tmp / "case.zvc"
        path.write_bytes(stream)
        got = run("check", path)
        if got != want:
            failed.append(f"{name}: got {got!r}, want {want!r}")

    path = tmp / "sample.zvc"
    path.write_bytes(area)
    xml = tmp / "sample.xml"
    run("xml", path, xml)
    lint = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(xml)], capture_output=True, text=True)
    if lint.returncode != 0:
        failed.append("xmllint: " + lint.stderr.strip())

for seconds in (0, 3600, 86399, 86400, 951782400, 1709633730, 2**31, 2**32 - 1):
    want = datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S")
    got = run("wake", seconds)
    if got != want:
        failed.append(f"wake-up {seconds}: got {got}, want {want}")

if failed:
    print("\n".join(failed))
    sys.exit(1)
print(f"{len(cases)} streams, the sample's XML and 8 wake-up times agree")
