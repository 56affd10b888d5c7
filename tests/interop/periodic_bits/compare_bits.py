"""Writes a DBC fixture with canmatrix: one 64-byte message per signal,
Intel and Motorola signals of several lengths and start bits. For each
signal canmatrix encodes an all-ones raw value into its frame; the bits set
in that frame must be the bits signal_bits_dump gives for the start bit the
DBC file writes, its length and its byte order."""

import logging
import os
import re
import subprocess
import sys
import tempfile
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import canmatrix  # noqa: E402
import canmatrix.formats  # noqa: E402

# (name, start bit as canmatrix takes it, length, little endian)
SIGNALS = [
    ("IntelByte", 0, 8, True),
    ("IntelOdd", 3, 13, True),
    ("IntelHigh", 496, 16, True),
    ("IntelWide", 64, 64, True),
    ("MotoByte", 7, 8, False),
    ("MotoWord", 23, 16, False),
    ("MotoOdd", 12, 11, False),
    ("MotoWide", 135, 64, False),
]


def write_fixture(path):
    matrix = canmatrix.CanMatrix()
    for number, (name, start, length, little) in enumerate(SIGNALS, start=1):
        frame = canmatrix.Frame(f"M_{name}", arbitration_id=canmatrix.ArbitrationId(number), size=64)
        frame.is_fd = True
        signal = canmatrix.Signal(name, start_bit=start, size=length, is_little_endian=little, is_signed=False,
                                  factor=1, offset=0)
        if not little:
            # Motorola start bits given as the DBC file writes them.
            signal.set_startbit(start, bitNumbering=1, startLittle=False)
        frame.add_signal(signal)
        matrix.add_frame(frame)
    canmatrix.formats.dumpp({"": matrix}, path)


def dbc_start_bits(path):
    text = open(path, encoding="utf-8", errors="replace").read()
    found = {}
    for m in re.finditer(r"SG_\s+(\w+)\s*:\s*(\d+)\|(\d+)@([01])", text):
        found[m.group(1)] = (int(m.group(2)), int(m.group(3)), m.group(4) == "1")
    return found


def set_bits(data):
    return [byte * 8 + bit for byte, value in enumerate(data) for bit in range(8) if value >> bit & 1]


def main():
    build = os.environ.get("HALDORA_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..", "build"))
    dump = os.path.join(build, "tests", "interop", "periodic_bits", "signal_bits_dump")
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "signals.dbc")
        write_fixture(path)
        written = dbc_start_bits(path)
        matrix = canmatrix.formats.loadp_flat(path)
        cases = []
        for name, _, _, _ in SIGNALS:
            frame = matrix.frame_by_name(f"M_{name}")
            start, length, intel = written[name]
            data = frame.encode({name: (1 << length) - 1})
            cases.append((name, start, length, intel, set_bits(bytes(data))))
    request = "".join(f"{start} {length} {int(intel)}\n" for _, start, length, intel, _ in cases)
    ours = subprocess.run([dump], input=request, capture_output=True, text=True, check=True).stdout.splitlines()
    failures = []
    for (name, start, length, intel, theirs), line in zip(cases, ours):
        mine = [] if line == "none" else sorted(int(b) for b in line.split())
        if mine != sorted(theirs) or len(theirs) != length:
            failures.append(f"{name} (start {start}, {length} bits, {'Intel' if intel else 'Motorola'}): "
                            f"ours {mine}, canmatrix {sorted(theirs)}")
    if len(ours) != len(cases):
        failures.append(f"{len(cases)} signals asked, {len(ours)} answers")
    for f in failures:
        print(f)
    print(f"{len(cases)} signals, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
