"""Imports the AUTOSAR 3 and 4 system descriptions of this folder with our
ARXML import (arxml_dump, JSON) and with canmatrix, and compares what both
make of them: clusters, frames with identifiers, frame formats and lengths,
signals with start bits, lengths, byte order, value types, scaling, limits,
units, comments, value descriptions and multiplexing, and the PDUs of a
container frame with their header ids.

canmatrix names the switches of multiplexed and container PDUs itself
("Multiplexor", "Header_ID", "Header_DLC") and counts the signals of a
contained PDU from the PDU's start; both are mapped onto our names and
positions before comparing. Limits of floating-point signals are left out
(canmatrix gives the float range, we leave them 0), and so are the value
types and limits of those switches, which canmatrix makes signed by default."""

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
FILES = ["system_ar4.arxml", "system_ar3.arxml"]

failures = []


def check(what, ours, theirs):
    if isinstance(ours, float) or isinstance(theirs, float):
        same = math.isclose(float(ours), float(theirs), rel_tol=1e-12, abs_tol=1e-12)
    else:
        same = ours == theirs
    if not same:
        failures.append(f"{what}: ours {ours!r}, canmatrix {theirs!r}")


def our_import(path):
    build = os.environ.get("HALDORA_BUILD_DIR", os.path.join(HERE, "..", "..", "..", "build"))
    tool = os.path.join(build, "tests", "interop", "arxml", "arxml_dump")
    out = subprocess.run([tool, path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def their_import(path):
    with open(os.devnull, "w") as devnull:
        saved = sys.stdout
        sys.stdout = devnull
        try:
            return list(canmatrix.formats.loadp(path).values())
        finally:
            sys.stdout = saved


def compare_signal(where, sig, ts, start_shift=0, mux=None, switch=False):
    check(f"{where} start bit", sig["start_bit"], ts.get_startbit(bit_numbering=1) + start_shift)
    check(f"{where} length", sig["bit_count"], int(ts.size))
    check(f"{where} byte order", sig["byte_order"], "Intel" if ts.is_little_endian else "Motorola")
    if switch or ts.name in ("Header_ID", "Header_DLC"):
        # canmatrix makes its switches with its default, signed; the AUTOSAR
        # selector and header fields carry no type, and ours are unsigned.
        pass
    elif ts.is_float:
        check(f"{where} value type", sig["value_type"], "IEEEFloat" if ts.size == 32 else "IEEEDouble")
    else:
        check(f"{where} value type", sig["value_type"], "Signed" if ts.is_signed else "Unsigned")
        check(f"{where} minimum", sig["min"], float(ts.min))
        check(f"{where} maximum", sig["max"], float(ts.max))
    check(f"{where} factor", sig["factor"], float(ts.factor))
    check(f"{where} offset", sig["offset"], float(ts.offset))
    check(f"{where} unit", sig["unit"], ts.unit or "")
    check(f"{where} comment", sig["comment"] or "", ts.comment or "")
    if switch or ts.multiplex == "Multiplexor":
        check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("Mode", 0))
    elif mux is not None:
        check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("ModeDependent", mux))
    elif ts.multiplex is not None:
        check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("ModeDependent", int(ts.multiplex)))
    else:
        check(f"{where} multiplexing", (sig["type"], sig["mode"]), ("Standard", 0))
    if not switch and ts.multiplex != "Multiplexor":
        theirs = sorted((float(k), v) for k, v in ts.values.items())
        check(f"{where} value descriptions", [(k, v) for k, v in sig["verbal"]], theirs)


def compare_file(name):
    path = os.path.join(HERE, name)
    ours = our_import(path)
    theirs = their_import(path)
    # The one warning expected: a container with short headers and several
    # PDUs decodes each as if it came first.
    expected_warnings = {
        "system_ar4.arxml": [
            "frame Gateway: container Gateway_Container has 2 contained PDUs; each is decoded as if it came first"
        ],
    }.get(name, [])
    check(f"{name} warnings", ours["warnings"], expected_warnings)
    check(f"{name} clusters", len(ours["clusters"]), len(theirs))
    count = 0
    for cluster, db in zip(ours["clusters"], theirs):
        their_frames = {f.name: f for f in db.frames}
        check(f"{name} frames", sorted(m["name"] for m in cluster["messages"]), sorted(their_frames))
        for msg in cluster["messages"]:
            frame = their_frames.get(msg["name"])
            if frame is None:
                continue
            fname = f"{name}:{msg['name']}"
            check(f"{fname} id", msg["id"], frame.arbitration_id.id)
            check(f"{fname} extended", msg["msg_type"] in ("Extended", "CanFDExtended"),
                  bool(frame.arbitration_id.extended))
            check(f"{fname} CAN FD", msg["msg_type"] in ("CanFDStandard", "CanFDExtended"), bool(frame.is_fd))
            check(f"{fname} size", msg["dlc"], frame.size)
            check(f"{fname} comment", msg["comment"] or "", frame.comment or "")

            ours_by_name = {s["name"]: s for s in msg["signals"]}
            expected = []
            for ts in frame.signals:
                if ts.multiplex == "Multiplexor":
                    # Our selector is named after its multiplexed PDU.
                    match = [s for s in msg["signals"] if s["name"].endswith("_Selector")]
                    expected.append((match[0]["name"] if match else "?", ts, 0, None, True))
                elif ts.name in ("Header_ID", "Header_DLC"):
                    suffix = "_HeaderId" if ts.name == "Header_ID" else "_HeaderDlc"
                    match = [s for s in msg["signals"] if s["name"].endswith(suffix)]
                    expected.append((match[0]["name"] if match else "?", ts, 0, None, ts.name == "Header_ID"))
                else:
                    expected.append((ts.name, ts, 0, None, False))
            for pdu in getattr(frame, "pdus", []):
                # Contained PDUs are decoded right behind a short header.
                for ts in pdu.signals:
                    expected.append((ts.name, ts, 32, int(pdu.id), False))
            check(f"{fname} signal names", sorted(s["name"] for s in msg["signals"]),
                  sorted(e[0] for e in expected))
            for our_name, ts, shift, mux, switch in expected:
                sig = ours_by_name.get(our_name)
                if sig is None:
                    continue
                compare_signal(f"{fname}.{our_name}", sig, ts, shift, mux, switch)
                count += 1
    return count


def main():
    compared = sum(compare_file(f) for f in FILES)
    if failures:
        print("\n".join(failures))
        print(f"{len(failures)} differences")
        return 1
    print(f"{compared} signals in {len(FILES)} files read alike")
    return 0


if __name__ == "__main__":
    sys.exit(main())
