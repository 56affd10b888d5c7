"""Writes the module XML fixtures with Python's own codecs and number
formatting, so the tests compare against an independent implementation.
Run with /usr/bin/python3 from this folder; the outputs are committed."""

import random
import struct

NS = "http://www.fenwyr.com/xml/ZezAridad"

# One content with characters beyond ASCII that windows-1252 and ISO-8859-1
# both hold.
BODY = ('<ZEZARIDAD xmlns="%s">\r\n  <CONFIG>\r\n    <CAN_BUS>2</CAN_BUS>\r\n'
        '    <NAME>Motor ÄÖÜ äöü ß é ±</NAME>\r\n  </CONFIG>\r\n</ZEZARIDAD>' % NS)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


write("utf8.xml", ('<?xml version="1.0"?>\r\n' + BODY).encode("utf-8"))
write("utf8_bom.xml", b"\xef\xbb\xbf" + ('<?xml version="1.0"?>\r\n' + BODY).encode("utf-8"))
write("utf16le_bom.xml", b"\xff\xfe" + ('<?xml version="1.0" encoding="utf-16"?>\r\n' + BODY).encode("utf-16-le"))
write("utf16be_bom.xml", b"\xfe\xff" + ('<?xml version="1.0" encoding="utf-16"?>\r\n' + BODY).encode("utf-16-be"))
write("latin1.xml", ('<?xml version="1.0" encoding="ISO-8859-1"?>\r\n' + BODY).encode("iso-8859-1"))
write("cp1252.xml", ('<?xml version="1.0" encoding="windows-1252"?>\r\n' + BODY).encode("cp1252"))

# The typographic characters of windows-1252's upper half, and the five bytes
# Windows leaves unassigned, which browsers decode as C1 controls (Python's
# codec refuses them, so they are added to the expected text by hand).
typographic = "€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ"
raw = typographic.encode("cp1252") + bytes([0x81, 0x8D, 0x8F, 0x90, 0x9D])
write("cp1252_high.bin", raw)
write("cp1252_high.txt", (typographic + "\u0081\u008d\u008f\u0090\u009d").encode("utf-8"))

# The float oracle: the writer's text for a double is the 15-digit general
# form when it reads back exactly, else the 17-digit one.
values = [1 / 3, 2 / 3, 0.1, 0.2, 0.1 + 0.2, 1e20, 1.5e20, 0.00001, 0.0001, 123.5, 1e15, 1e16,
          123456789012345.0, 1234567890123456.0, 3.141592653589793, 2.718281828459045,
          5e-324, 1.7976931348623157e308, 2.2250738585072014e-308, -0.1, -1e-7, 65535.0,
          4294967295.0, 9007199254740993.0, 0.3, 1e-300, 6.02214076e23, 1.0000000000000002]
rng = random.Random(53)
for _ in range(300):
    values.append(struct.unpack("<d", struct.pack("<Q", rng.getrandbits(62) | (rng.getrandbits(1) << 63)))[0])
for _ in range(200):
    values.append(round(rng.uniform(-1000, 1000), rng.randint(0, 8)))
lines = []
for v in values:
    if v != v or v in (float("inf"), float("-inf")) or v == 0:
        continue
    text = "%.15G" % v
    if float(text) != v:
        text = "%.17G" % v
    assert float(text) == v and float(repr(v)) == v
    lines.append("%016x %s\n" % (struct.unpack("<Q", struct.pack("<d", v))[0], text))
with open("float_oracle.txt", "w") as f:
    f.writelines(lines)
