#!/usr/bin/python3
"""Our CAN ASCII and PCAN traces read back by python-can.

The sample writer prints a fixed set of trace rows (classic and CAN FD
frames, standard and extended identifiers, both directions, several buses,
an error frame and a trigger event) with the header lines of the trace
export, plus the list of frames it wrote. python-can must read every frame
back from the ASC file, and every classic frame from the TRC file (its PCAN
reader knows only the DT rows), with the same time, identifier, kind,
direction, bus and data.

Usage: check_python_can.py <path to trace_write_sample>
"""

import math
import os
import subprocess
import sys
import tempfile

import can
from can.io.trc import TRCReader


class ColumnsTRCReader(TRCReader):
    """python-can 4.1 reads version 2.1 rows with a fixed reserved column
    before the length; the files name their columns in $COLUMNS, and ours
    have none. Put the placeholder in before handing the row over."""

    def __init__(self, path):
        with open(path, encoding="ascii") as f:
            columns = next(
                (l.strip()[len(";$COLUMNS="):].split(",") for l in f if l.startswith(";$COLUMNS=")),
                None,
            )
        self.has_reserved = columns is not None and "R" in columns
        super().__init__(path)

    def _parse_msg_V2_1(self, cols):
        if not self.has_reserved:
            cols = cols[:6] + ["-"] + cols[6:]
        return super()._parse_msg_V2_1(cols)


def expected_frames(path):
    frames = []
    with open(path, encoding="ascii") as f:
        for line in f:
            parts = line.split()
            if parts[0] == "frame":
                _, time, ident, ext, fd, brs, tx, remote, length, bus, *data = parts
                frames.append({
                    "error": False,
                    "time": float(time),
                    "id": int(ident),
                    "extended": ext == "1",
                    "fd": fd == "1",
                    "brs": brs == "1",
                    "rx": tx == "0",
                    "remote": remote == "1",
                    "length": int(length),
                    "bus": int(bus),
                    "data": b"" if data == ["-"] else bytes(int(b, 16) for b in data),
                })
            else:
                _, time, bus = parts
                frames.append({"error": True, "time": float(time), "bus": int(bus)})
    return frames


def close(a, b, tol):
    return math.isclose(a, b, rel_tol=0, abs_tol=tol)


def check(label, got, want, tol, failures, bus_offset):
    if len(got) != len(want):
        failures.append(f"{label}: {len(got)} messages read, {len(want)} expected")
        return
    for i, (m, w) in enumerate(zip(got, want)):
        where = f"{label} message {i}"
        if not close(m.timestamp, w["time"], tol):
            failures.append(f"{where}: time {m.timestamp} != {w['time']}")
        if m.channel != w["bus"] + bus_offset:
            failures.append(f"{where}: channel {m.channel} != {w['bus'] + bus_offset}")
        if w["error"]:
            if not m.is_error_frame:
                failures.append(f"{where}: not read as an error frame")
            continue
        if m.is_error_frame:
            failures.append(f"{where}: read as an error frame")
        if m.arbitration_id != w["id"]:
            failures.append(f"{where}: id {m.arbitration_id:#x} != {w['id']:#x}")
        if m.is_extended_id != w["extended"]:
            failures.append(f"{where}: extended {m.is_extended_id} != {w['extended']}")
        if m.is_rx != w["rx"]:
            failures.append(f"{where}: rx {m.is_rx} != {w['rx']}")
        if bytes(m.data) != w["data"]:
            failures.append(f"{where}: data {bytes(m.data).hex()} != {w['data'].hex()}")
        if m.dlc != w["length"]:
            failures.append(f"{where}: length {m.dlc} != {w['length']}")
        # (python-can takes every CAN FD frame without data for a remote one)
        if not w["fd"] and m.is_remote_frame != w["remote"]:
            failures.append(f"{where}: remote {m.is_remote_frame} != {w['remote']}")


def main():
    tool = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([tool, tmp], check=True)
        want = expected_frames(os.path.join(tmp, "frames.txt"))

        asc = can.ASCReader(os.path.join(tmp, "sample.asc"))
        got = list(asc)
        # Absolute times count from the header's date.
        for m in got:
            m.timestamp -= asc.start_time
        # ASC buses count from 1 and python-can gives them from 0.
        check("ASC", got, want, 1e-6, failures, 0)
        for m, w in zip(got, want):
            if not w["error"] and (m.is_fd != w["fd"] or (w["fd"] and m.bitrate_switch != w["brs"])):
                failures.append(f"ASC frame at {w['time']}: CAN FD or bit-rate switch read wrongly")

        # python-can's PCAN reader knows the DT rows only; a remote frame is
        # a row of its own type, with the length asked for and no data.
        trc_want = [w for w in want if not w["error"] and not w["fd"] and not w["remote"]]
        got = list(ColumnsTRCReader(os.path.join(tmp, "sample.trc")))
        # python-can keeps the TRC bus number as written (from 1).
        check("TRC", got, trc_want, 1e-6, failures, 1)
        with open(os.path.join(tmp, "sample.trc"), encoding="ascii") as f:
            rr = [l.split() for l in f if not l.startswith(";") and l.split()[2] == "RR"]
        if [r[3:] for r in rr] != [["1", "07FF", "Rx", "8"]]:
            failures.append(f"TRC remote frame rows: {rr}")

    if failures:
        print("\n".join(failures))
        return 1
    print("python-can read every frame back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
