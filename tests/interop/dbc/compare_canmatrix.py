"""Reads the DBC fixtures with our parser (dbc_dump, JSON) and with canmatrix,
and compares what both make of them: messages, identifiers and frame formats,
signals with start bits, lengths, byte order, signedness and float types,
scaling, limits, units, multiplexing, value descriptions and comments.

sample.dbc is a realistic database; field_forms.dbc holds forms met in files
from the field: comments over several lines (with lines that look like
statements), escaped quotes, and a CAN FD frame-format default given to
standard and extended identifiers alike."""

import json
import logging
import math
import os
import subprocess
import sys
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import canmatrix.formats  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = ["sample.dbc", "field_forms.dbc"]

failures = []


def check(what, ours, theirs):
    if isinstance(ours, float) or isinstance(theirs, float):
        same = math.isclose(float(ours), float(theirs), rel_tol=1e-12, abs_tol=1e-12)
    else:
        same = ours == theirs
    if not same:
        failures.append(f"{what}: ours {ours!r}, canmatrix {theirs!r}")


def our_database(path):
    build = os.environ.get("HALDORA_BUILD_DIR", os.path.join(HERE, "..", "..", "..", "build"))
    tool = os.path.join(build, "tests", "interop", "dbc", "dbc_dump")
    out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def their_database(path):
    with open(os.devnull, "w") as devnull:
        saved = sys.stdout
        sys.stdout = devnull
        try:
            return canmatrix.formats.loadp_flat(path)
        finally:
            sys.stdout = saved


def their_fd(frame, db):
    # canmatrix marks a frame CAN FD from its own VFrameFormat attribute only;
    # asking for the attribute with the database gives the file's default.
    return bool(frame.is_fd) or "_FD" in str(frame.attribute("VFrameFormat", db) or "")


def compare(fixture):
    path = os.path.join(HERE, fixture)
    ours = our_database(path)
    theirs = their_database(path)

    check(f"{fixture} warnings", ours["warnings"], [])
    check(f"{fixture} file type (BusType CAN FD)", ours["file_type"], "CANFD")

    their_frames = {f.name: f for f in theirs.frames}
    check(f"{fixture} message names", sorted(m["name"] for m in ours["messages"]), sorted(their_frames))

    for msg in ours["messages"]:
        frame = their_frames.get(msg["name"])
        if frame is None:
            continue
        name = f"{fixture}: {msg['name']}"
        check(f"{name} id", msg["id"], frame.arbitration_id.id)
        extended = msg["msg_type"] in ("Extended", "CanFDExtended")
        fd = msg["msg_type"] in ("CanFDStandard", "CanFDExtended")
        check(f"{name} extended", extended, bool(frame.arbitration_id.extended))
        check(f"{name} CAN FD", fd, their_fd(frame, theirs))
        check(f"{name} size", msg["dlc"], frame.size)
        check(f"{name} comment", msg["comment"] or "", frame.comment or "")  # canmatrix has no absent comment
        if msg["transmitter"]:
            check(f"{name} transmitter in canmatrix transmitters", msg["transmitter"] in frame.transmitters, True)

        their_signals = {s.name: s for s in frame.signals}
        check(f"{name} signal names", [s["name"] for s in msg["signals"]], [s.name for s in frame.signals])
        for sig in msg["signals"]:
            ts = their_signals.get(sig["name"])
            if ts is None:
                continue
            where = f"{name}.{sig['name']}"
            check(f"{where} start bit", sig["start_bit"], ts.get_startbit(bit_numbering=1))
            check(f"{where} length", sig["bit_count"], int(ts.size))
            check(f"{where} byte order", sig["byte_order"], "Intel" if ts.is_little_endian else "Motorola")
            if ts.is_float:
                check(f"{where} value type", sig["value_type"], "IEEEFloat" if ts.size == 32 else "IEEEDouble")
            else:
                check(f"{where} value type", sig["value_type"], "Signed" if ts.is_signed else "Unsigned")
            check(f"{where} factor", sig["factor"], float(ts.factor))
            check(f"{where} offset", sig["offset"], float(ts.offset))
            check(f"{where} minimum", sig["min"], float(ts.min))
            check(f"{where} maximum", sig["max"], float(ts.max))
            check(f"{where} unit", sig["unit"], ts.unit)
            check(f"{where} comment", sig["comment"] or "", ts.comment or "")
            if ts.multiplex == "Multiplexor":
                check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("Mode", 0))
            elif ts.multiplex is not None:
                check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("ModeDependent", int(ts.multiplex)))
            else:
                check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("Standard", 0))
            their_values = sorted((float(k), v) for k, v in ts.values.items())
            if sig["numeric"]:
                ours_values = [(k, float(v)) for k, v in sig["numeric"]]
                their_values = [(k, float(v)) for k, v in their_values]
            else:
                ours_values = [(k, v) for k, v in sig["verbal"]]
            check(f"{where} value descriptions", ours_values, their_values)

    compared = sum(len(m["signals"]) for m in ours["messages"])
    print(f"{fixture}: {len(ours['messages'])} messages and {compared} signals compared")


def main():
    for fixture in FIXTURES:
        compare(fixture)
    if failures:
        print("\n".join(failures))
        print(f"{len(failures)} differences")
        return 1
    print("read alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
