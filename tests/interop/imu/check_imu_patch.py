"""Checks the IMU block patch with a block walker written from the ZVC block
layout: the chain of blocks, every checksum, the length prefix, the twelve
IMU fields, and that no byte outside the prefix, the configuration block and
the IMU block changed. The patcher's sample also runs every patched IMU block
through the log reader's own block decoder and fails when it disagrees."""

import json
import os
import pathlib
import struct
import subprocess
import sys
import tempfile

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "imu" / "imu_sample"


def has_prefix(data):
    return (len(data) >= 12 and struct.unpack_from("<I", data, 0)[0] == len(data) - 4
            and struct.unpack_from("<H", data, 4)[0] == 1)


def walk(data):
    """(offset, kind, version, length, uid) of each block; raises on damage."""
    offset = 4 if has_prefix(data) else 0
    blocks = []
    while offset < len(data):
        kind, version, length, uid = struct.unpack_from("<HHHH", data, offset)
        if length < 9 or offset + length > len(data):
            raise ValueError(f"damaged block at {offset}")
        blocks.append((offset, kind, version, length, uid))
        offset += length
    return blocks


def checksum_ok(data, block):
    offset, _, _, length, _ = block
    return sum(data[offset:offset + length - 1]) % 256 == data[offset + length - 1]


IMU = struct.Struct("<BBBBfffBfffB")
NAMES = ["physical_number", "forward_axis", "up_axis", "use_manual_offset",
         "roll_manual_offset", "pitch_manual_offset", "yaw_manual_offset",
         "use_manual_gyro_bias_compensation", "gyro_x_bias", "gyro_y_bias", "gyro_z_bias",
         "coordination_frame"]


def f32(value):
    return struct.unpack("<f", struct.pack("<f", value))[0]


def check(name, before, after, case):
    problems = []
    old_blocks = walk(before)
    blocks = walk(after)
    for b in blocks:
        if not checksum_ok(after, b):
            problems.append(f"checksum of the block at {b[0]}")
    prefixed = has_prefix(before)
    if prefixed:
        if not has_prefix(after):
            problems.append("prefix lost or wrong")
    config = blocks[0]
    if config[1] != 1:
        problems.append("first block is not the configuration block")
    if list(after[config[0] + 8:config[0] + 24]) != case["identifier"]:
        problems.append("identifier not written")
    imu = [b for b in blocks if b[1] == 44]
    if len(imu) != 1:
        return problems + [f"{len(imu)} IMU blocks"]
    imu = imu[0]
    fields = dict(zip(NAMES, IMU.unpack_from(after, imu[0] + 8)))
    want = case["record"]
    for key in NAMES:
        expected = want[key]
        if isinstance(expected, bool):
            expected = int(expected)
        elif isinstance(expected, float):
            expected = f32(expected)
        if fields[key] != expected:
            problems.append(f"{key}: {fields[key]} != {expected}")
    old_imu = [b for b in old_blocks if b[1] == 44]
    if old_imu:
        if imu[:4] != old_imu[0][:4] or imu[4] != old_imu[0][4]:
            problems.append("IMU block header changed")
        if len(after) != len(before):
            problems.append("length changed although patched in place")
        # A longer block keeps the bytes after its fields.
        if after[imu[0] + 38:imu[0] + imu[3] - 1] != before[imu[0] + 38:imu[0] + imu[3] - 1]:
            problems.append("tail of a longer IMU block changed")
    else:
        if len(after) != len(before) + 39 or imu[0] != len(before) or imu[3] != 39 or imu[2] != 1:
            problems.append("IMU block not appended as a 39-byte version-1 block")
        taken = {b[4] for b in old_blocks}
        expected = max(taken) if taken else 0
        while True:
            expected = (expected + 1) % 65536
            if expected != 0 and expected not in taken:
                break
        if imu[4] != expected:
            problems.append(f"new UID {imu[4]}, expected {expected}")
    changeable = set(range(4)) if prefixed else set()
    changeable |= set(range(config[0], config[0] + config[3]))
    changeable |= set(range(imu[0], imu[0] + imu[3]))
    for i in range(min(len(before), len(after))):
        if before[i] != after[i] and i not in changeable:
            problems.append(f"byte {i} outside the patched blocks changed")
            break
    return problems


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([str(sample), "patch", tmp], check=True)
        cases = json.loads((pathlib.Path(tmp) / "cases.json").read_text())
        if len(cases) != 7:
            print(f"expected 7 cases, got {len(cases)}")
            return 1
        failed = False
        for case in cases:
            before = (pathlib.Path(tmp) / f"{case['name']}.in").read_bytes()
            after = (pathlib.Path(tmp) / f"{case['name']}.out").read_bytes()
            for problem in check(case["name"], before, after, case):
                print(f"{case['name']}: {problem}")
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
