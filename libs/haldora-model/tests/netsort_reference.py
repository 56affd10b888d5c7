# Independent computation of CAN bit-timing candidates with numpy's 32-bit
# floats. Reads a file of requested rates (one per line, clock 40 MHz) and
# prints one line per candidate:
#   rate quanta prescaler tseg1 sjw actual_rate error_bits sample_bits span_bits approximate
# with the 32-bit floats as 8 hexadecimal digits of their bit patterns.
import struct
import sys

import numpy as np

CLOCK = 40000000


def bits(x):
    return struct.unpack("<I", struct.pack("<f", float(np.float32(x))))[0]


def candidates(rate):
    c = float(np.float32(CLOCK))
    r = float(np.float32(rate))
    out = []
    for quanta in range(2 if rate > 1000000 else 8, 26):
        q = float(quanta)
        pf = np.float32(c / (r * q))
        n = np.rint(pf)  # ties to even
        if np.isnan(n):
            p = 0
        else:
            p = int(max(min(float(n), 2147483647.0), -2147483648.0))
        p &= 0xFF
        if p == 0:
            p = 1
        actual = np.float32(c / (p * q))
        dev = np.float32(float(actual) * 100.0 / r - 100.0)
        adev = abs(float(dev))
        if adev <= 0.1:
            approx = 0
        elif adev <= 5.0:
            approx = 1
        else:
            continue
        tq = np.float32(1.0) / np.float32(float(actual) * q)
        for tseg1 in range(2, 17):
            tseg2 = quanta - 1 - tseg1
            sp = np.float32((1 + tseg1) / q * 100.0)
            if not (sp >= np.float32(50.0) and sp < np.float32(90.0)) or not (1 <= tseg2 <= 8):
                continue
            for sjw in range(1, 5):
                phase = min(tseg1 - sjw, 8)
                prop = tseg1 - phase
                span = 1 + tseg1 - sjw
                if not (1 <= span <= 16) or min(prop, tseg2, 4) != sjw:
                    continue
                span_us = np.float32(np.float32(span) * tq) * np.float32(1000000.0)
                out.append("%d %d %d %d %d %d %08x %08x %08x %d" % (
                    rate, quanta, p, tseg1, sjw, int(actual), bits(dev), bits(sp), bits(span_us), approx))
    return out


with open(sys.argv[1]) as f:
    for line in f:
        if line.strip():
            for c in candidates(int(line)):
                print(c)
