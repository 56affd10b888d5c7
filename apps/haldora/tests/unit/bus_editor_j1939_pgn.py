#!/usr/bin/python3
"""Prints, one line "PGN <number>" each, the J1939 parameter group number
that canmatrix reads from each extended CAN identifier given (decimal) on
the command line."""
import logging
import sys
import warnings

warnings.simplefilter("ignore")
logging.disable(logging.CRITICAL)

import canmatrix  # noqa: E402

for word in sys.argv[1:]:
    print("PGN", canmatrix.ArbitrationId(int(word), extended=True).pgn)
