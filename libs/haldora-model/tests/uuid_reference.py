# Independent reading of project identities: Python's uuid module must see
# version 4 and the RFC 4122 variant. One hexadecimal UUID (16 bytes) per
# argument; prints "<hex> <version> <variant>".
import sys
import uuid

for h in sys.argv[1:]:
    u = uuid.UUID(bytes=bytes.fromhex(h))
    variant = "rfc4122" if u.variant == uuid.RFC_4122 else u.variant
    print(h, u.version, variant)
