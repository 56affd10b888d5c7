#!/usr/bin/python3
"""Trace files made by our trace writer (header lines and rows finished by
write_row, through the export's cancellable writer) read back by python-can:
the CAN ASCII file whole, the PCAN file's classic frames (its reader knows
only DT rows); the comma-separated file, which python-can cannot read, with
the csv module: each row's date and time must be the log start (whole
seconds) plus the row's seconds, and its other columns the frame's.

Usage: check_trace_writer.py <path to trace_writer_sample>
"""

import csv
import datetime
import os
import subprocess
import sys
import tempfile

import can

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_python_can import ColumnsTRCReader, check, expected_frames  # noqa: E402

START = datetime.datetime(2021, 3, 5, 14, 7, 9, 250000)


def check_cst(path, want, failures):
    with open(path, newline="", encoding="ascii") as f:
        rows = list(csv.reader(f))
    if rows[0] != ["Time", "Bus", "Ident", "Direction", "DLC", "Data"]:
        failures.append("CST header %r" % rows[0])
    body = rows[1:]
    frames = [w for w in want if not w["error"]]
    errors = [w for w in want if w["error"]]
    if len(body) != len(frames) + len(errors):
        failures.append("CST: %d rows, %d expected" % (len(body), len(frames) + len(errors)))
        return
    base = START.replace(microsecond=0)
    for i, row in enumerate(body):
        stamp, fraction = row[0].split(".")
        when = datetime.datetime.strptime(stamp, "%Y/%m/%d %H:%M:%S")
        seconds = (when - base).total_seconds() + float("0." + fraction)
        w = want[i]
        if abs(seconds - w["time"]) > 1e-6:
            failures.append("CST row %d: %s is %r s after the start, not %r" % (i, row[0], seconds, w["time"]))
        if row[1] != "CAN %d" % w["bus"]:
            failures.append("CST row %d: bus %r" % (i, row[1]))
        if w["error"]:
            continue
        if int(row[2], 16) != w["id"]:
            failures.append("CST row %d: id %r" % (i, row[2]))
        if row[3] != ("Rx" if w["rx"] else "Tx"):
            failures.append("CST row %d: direction %r" % (i, row[3]))
        data = bytes(int(b, 16) for b in row[5].split()) if row[5] else b""
        if data != w["data"] or int(row[4]) != len(w["data"]):
            failures.append("CST row %d: data %r" % (i, row[5]))


def main():
    tool = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tool, tmp], check=True)
        want = expected_frames(os.path.join(tmp, "frames.txt"))

        # Absolute times: python-can then reads the header's date (in local
        # time, as the start below is taken) and adds it to every frame.
        asc = can.ASCReader(os.path.join(tmp, "writer.asc"), relative_timestamp=False)
        got = list(asc)
        start_ts = START.timestamp()
        if abs(asc.start_time - start_ts) > 1e-3:
            failures.append("ASC start %r, want %r" % (asc.start_time, start_ts))
        for m in got:
            m.timestamp -= asc.start_time
        check("ASC", got, want, 1e-6, failures, 0)

        trc_want = [w for w in want if not w["error"] and not w["fd"]]
        got = list(ColumnsTRCReader(os.path.join(tmp, "writer.trc")))
        check("TRC", got, trc_want, 1e-6, failures, 1)

        check_cst(os.path.join(tmp, "writer.cst"), want, failures)
        names = sorted(os.listdir(tmp))
        if names != ["frames.txt", "writer.asc", "writer.cst", "writer.trc"]:
            failures.append("files left: %r" % names)

    if failures:
        print("\n".join(failures))
        return 1
    print("python-can and the csv reader read every frame of the written traces back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
