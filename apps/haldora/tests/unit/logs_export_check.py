"""Reads what the desktop's log export wrote for the fixture log, with tools
that are not ours: python-can for the ASC, BLF and TRC traces, the csv
module for the comma-separated trace and the CSV, scipy for MAT, and the
independent Parquet reader and MF4 checker of tests/interop/.

The fixture: `rows` CAN frames 0x100 on bus 0, 10 ms apart, whose last data
byte counts 0, 1, 2, ...; and a logger channel "ADC 0" sampled 5 ms after
each frame with the values 0, 1, 2, ...

Usage: logs_export_check.py <folder with trip.*> <rows>"""

import csv
import math
import os
import struct
import sys

import can
import scipy.io

HERE = os.path.dirname(os.path.abspath(__file__))
INTEROP = os.path.join(HERE, "..", "..", "..", "..", "tests", "interop")
sys.path.insert(0, os.path.join(INTEROP, "parquet"))
sys.path.insert(0, os.path.join(INTEROP, "mdf4"))
sys.path.insert(0, os.path.join(INTEROP, "trace"))
from read_parquet import read_parquet  # noqa: E402
from check_mdf4 import Mf4, channels  # noqa: E402
# python-can's TRC reader, taught the $COLUMNS line of version 2.1 files.
from check_python_can import ColumnsTRCReader  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def near(a, b):
    return abs(a - b) < 1e-6


def check_frames(name, messages, rows):
    frames = [m for m in messages if not m.is_error_frame and m.arbitration_id == 0x100]
    check(len(frames) == rows, "%s: %d frames, want %d" % (name, len(frames), rows))
    check([m.data[7] for m in frames] == [i % 256 for i in range(len(frames))], "%s: data bytes" % name)
    check(all(bytes(m.data[:7]) == bytes([1, 2, 3, 4, 5, 6, 7]) for m in frames), "%s: payload" % name)
    gaps = [b.timestamp - a.timestamp for a, b in zip(frames, frames[1:])]
    check(all(near(g, 0.01) for g in gaps), "%s: frames not 10 ms apart %r" % (name, gaps[:3]))
    check(all(not m.is_extended_id and m.dlc == 8 for m in frames), "%s: id kind or length" % name)


def check_samples(name, times, values, rows):
    check(len(values) == rows, "%s: %d samples, want %d" % (name, len(values), rows))
    check([float(v) for v in values] == [float(i) for i in range(len(values))], "%s: values" % name)
    check(all(near(t, 0.005 + 0.01 * i) for i, t in enumerate(times)), "%s: times %r" % (name, list(times[:3])))


def main():
    folder, rows = sys.argv[1], int(sys.argv[2])
    path = lambda ext: os.path.join(folder, "trip." + ext)  # noqa: E731

    check_frames("asc", list(can.ASCReader(path("asc"))), rows)
    check_frames("blf", list(can.BLFReader(path("blf"))), rows)
    check_frames("trc", list(ColumnsTRCReader(path("trc"))), rows)

    with open(path("cst"), newline="") as f:
        table = list(csv.reader(f))
    check(table[0] == ["Time", "Bus", "Ident", "Direction", "DLC", "Data"], "cst: header %r" % table[0])
    body = [r for r in table[1:] if r]
    check(len(body) == rows, "cst: %d rows" % len(body))
    check(all(r[1] == "CAN 0" and r[2] == "0x100" and int(r[5].split()[-1], 16) == i
              for i, r in enumerate(body)), "cst: rows")

    with open(path("csv"), newline="") as f:
        table = list(csv.reader(f))
    check(table[1] == ["Time", "ADC 0"], "csv: names %r" % table[1])
    check(table[4] == ["sec", "Volt"], "csv: units %r" % table[4])
    data = [r for r in table[5:] if r]
    check_samples("csv", [float(r[0]) for r in data], [float(r[1]) for r in data], rows)

    mat = scipy.io.loadmat(path("mat"))
    adc = mat.get("ADC_0")
    check(adc is not None and adc.shape == (rows, 2), "mat: ADC_0 %r" % ((None if adc is None else adc.shape),))
    if adc is not None:
        check_samples("mat", adc[:, 0], adc[:, 1], rows)

    pq = read_parquet(path("parquet"))
    check(pq["num_rows"] == rows, "parquet: %d rows" % pq["num_rows"])
    check("ADC 0" in pq["names"], "parquet: names %r" % pq["names"])
    if "ADC 0" in pq["names"]:
        check_samples("parquet", pq["columns"][0], pq["columns"][pq["names"].index("ADC 0")], rows)

    with open(path("mf4"), "rb") as f:
        mf = Mf4(f.read())
    mf.check_every_block_reached()
    names, cycles = [], []
    for dg in mf.chain(mf.hd.links[0], {"DG"}):
        for cg in mf.chain(dg.links[1], {"CG"}):
            names += [c["name"] for c in channels(mf, cg.links[1])]
            cycles.append(struct.unpack_from("<QQ", cg.body, 0)[1])
    check("ADC 0" in names, "mf4: channels %r" % names)
    check(rows in cycles, "mf4: cycle counts %r" % cycles)

    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
