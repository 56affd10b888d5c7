#!/usr/bin/python3
"""Builds a 48-byte NTP answer with ntplib's NTPPacket and prints, on
separate lines: the packet in hex, then the UTC, local and Unix texts the
LTE report shows for it, worked out with datetime from the transmit time
stamp as ntplib wrote it.

Arguments: first_byte stratum transmit_seconds transmit_fraction now_unix zone
"""
import struct
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

import ntplib

first, stratum, secs, frac, now, zone = sys.argv[1:7]
first, stratum, secs, frac, now = int(first), int(stratum), int(secs), int(frac), int(now)

reply = ntplib.NTPPacket(version=(first >> 3) & 7, mode=first & 7, tx_timestamp=secs + frac / 2**32)
reply.leap = first >> 6
reply.stratum = stratum
reply.poll = 6
reply.precision = -20
reply.ref_id = 0x47505300
reply.ref_timestamp = max(secs - 5, 0)
reply.recv_timestamp = secs
packet = reply.to_data()
assert len(packet) == 48
# The time stamp as it went into the packet (a float keeps fewer bits of
# the fraction than the packet has).
secs, frac = struct.unpack("!II", packet[40:48])
print(packet.hex())

if secs == 0:
    print("not set\nnot set\nnot set")
    sys.exit(0)

epoch = datetime(1900, 1, 1, tzinfo=timezone.utc)
unix_epoch = datetime(1970, 1, 1, tzinfo=timezone.utc)
era0 = epoch + timedelta(seconds=secs)
era1 = era0 + timedelta(seconds=2**32)
now_dt = unix_epoch + timedelta(seconds=now)
chosen = era0 if abs(era0 - now_dt) <= abs(era1 - now_dt) else era1
unix_s = int((chosen - unix_epoch).total_seconds())
ms = (frac * 1000) >> 32
instant = chosen + timedelta(milliseconds=ms)


def text(dt):
    base = dt.strftime("%Y-%m-%dT%H:%M:%S") + ".%03d" % (dt.microsecond // 1000)
    off = dt.utcoffset()
    if dt.tzinfo is timezone.utc:
        return base + "Z"
    total = int(off.total_seconds())
    sign = "-" if total < 0 else "+"
    total = abs(total)
    return base + "%s%02d:%02d" % (sign, total // 3600, (total % 3600) // 60)


print(text(instant))
print(text(instant.astimezone(ZoneInfo(zone))))
print("%.6f" % (unix_s + frac / 2**32))
