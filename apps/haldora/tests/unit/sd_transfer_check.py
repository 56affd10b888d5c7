"""Reads what an SD card transfer converted, with tools that are not ours:
python-can for the ASC, BLF and TRC traces and scipy for MAT; and the start
time and channel length of an MF4 file through the interop tests' checker.

Usage:
  sd_transfer_check.py <rows> <file>...          traces and MAT files
  sd_transfer_check.py mf4-start <file> <unix seconds> <samples>"""

import os
import struct
import sys

import can
import scipy.io

HERE = os.path.dirname(os.path.abspath(__file__))
INTEROP = os.path.join(HERE, "..", "..", "..", "..", "tests", "interop")
sys.path.insert(0, os.path.join(INTEROP, "mdf4"))
sys.path.insert(0, os.path.join(INTEROP, "trace"))
from check_mdf4 import Mf4, channels  # noqa: E402
from check_python_can import ColumnsTRCReader  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def frames_of(path):
    if path.endswith(".asc"):
        return list(can.ASCReader(path))
    if path.endswith(".blf"):
        return list(can.BLFReader(path))
    return list(ColumnsTRCReader(path))


def check_file(path, rows):
    if path.endswith(".mat"):
        adc = scipy.io.loadmat(path).get("ADC_0")
        check(adc is not None and adc.shape == (rows, 2), "%s: ADC_0 shape" % path)
        if adc is not None and adc.shape == (rows, 2):
            check([float(v) for v in adc[:, 1]] == [float(i) for i in range(rows)], "%s: values" % path)
        return
    frames = [m for m in frames_of(path) if not m.is_error_frame and m.arbitration_id == 0x100]
    check(len(frames) == rows, "%s: %d frames, want %d" % (path, len(frames), rows))
    check([m.data[7] for m in frames] == [i % 256 for i in range(len(frames))], "%s: data bytes" % path)


def check_mf4_start(path, seconds, samples):
    with open(path, "rb") as f:
        mf = Mf4(f.read())
    mf.check_every_block_reached()
    start_ns = struct.unpack_from("<Q", mf.hd.body, 0)[0]
    check(start_ns == seconds * 1000000000, "%s: starts at %d ns, want %d s" % (path, start_ns, seconds))
    cycles = []
    for dg in mf.chain(mf.hd.links[0], {"DG"}):
        for cg in mf.chain(dg.links[1], {"CG"}):
            cycles.append(struct.unpack_from("<QQ", cg.body, 0)[1])
    check(samples in cycles, "%s: cycle counts %r, want %d" % (path, cycles, samples))


def main():
    if sys.argv[1] == "mf4-start":
        check_mf4_start(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        rows = int(sys.argv[1])
        for path in sys.argv[2:]:
            check_file(path, rows)
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
