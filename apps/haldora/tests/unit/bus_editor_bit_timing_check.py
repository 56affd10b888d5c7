#!/usr/bin/python3
"""Reads bit timings and numbers from the command line and prints what
python-can and Python's own formatting make of them.

"T:<brp>:<tseg1>:<tseg2>:<sjw>" prints "T <bitrate> <sample point>" from
can.BitTiming with a 40 MHz clock, and "H <bitrate> <sample point>" worked
out by hand from the same quanta (the prescaler-one form of a CAN FD bus is
a plain timing with BRP 1). "N:<value>" prints "N <value formatted with
'{:,.2f}'>"."""
import logging
import sys
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import can  # noqa: E402

CLOCK = 40_000_000

for word in sys.argv[1:]:
    kind, _, rest = word.partition(":")
    if kind == "T":
        brp, tseg1, tseg2, sjw = (int(x) for x in rest.split(":"))
        timing = can.BitTiming(f_clock=CLOCK, brp=brp, tseg1=tseg1, tseg2=tseg2, sjw=sjw)
        print("T", repr(float(timing.bitrate)), repr(float(timing.sample_point)))
        quanta = 1 + tseg1 + tseg2
        print("H", repr(CLOCK / (brp * quanta)), repr(100.0 * (1 + tseg1) / quanta))
    elif kind == "N":
        print("N", "{:,.2f}".format(float(rest)))
