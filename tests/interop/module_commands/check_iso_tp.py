"""Our ISO-TP framing against a segmenter written here from ISO 15765-2
(normal addressing, frames padded with 00): a single frame 0L for up to 7
bytes, else a first frame 1L LL with the 12-bit length and 6 bytes, then
consecutive frames 2N with N = 1, 2, ... wrapping after 15 to 0. Also the
two ReadMemoryByAddress vectors of the module builder, built here from
ISO 14229-1. And the expected positive response our editors show for the
first frame of random ReadDataByIdentifier requests: 0x62, then the
identifier bytes that frame holds."""

import os
import pathlib
import random
import subprocess
import sys

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "module_commands" / "module_commands_sample"


def segment(payload):
    n = len(payload)
    if n <= 7:
        return [bytes([n]) + payload + bytes(7 - n)]
    frames = [bytes([0x10 | (n >> 8), n & 0xFF]) + payload[:6]]
    seq = 1
    for at in range(6, n, 7):
        chunk = payload[at:at + 7]
        frames.append(bytes([0x20 | seq]) + chunk + bytes(7 - len(chunk)))
        seq = (seq + 1) % 16
    return frames


def read_memory(address_size, data_size, address, size):
    # ReadMemoryByAddress: SID, addressAndLengthFormatIdentifier (size
    # nibble high, address nibble low), memoryAddress, memorySize.
    return (bytes([0x23, (data_size << 4) | address_size]) + address.to_bytes(address_size, "big")
            + size.to_bytes(data_size, "big"))


rng = random.Random(15765)
lengths = [1, 6, 7, 8, 13, 14, 20, 111, 112, 118, 119, 4095] + [rng.randint(1, 4095) for _ in range(300)]
payloads = [bytes(rng.randrange(256) for _ in range(n)) for n in lengths]
run = subprocess.run([str(sample), "frames"], input="".join(p.hex() + "\n" for p in payloads),
                     capture_output=True, text=True, check=True)
ours = run.stdout.splitlines()
failed = []
if len(ours) != len(payloads):
    failed.append(f"{len(ours)} answers for {len(payloads)} payloads")
for p, line in zip(payloads, ours):
    want = " ".join(f.hex().upper() for f in segment(p))
    if line != want:
        failed.append(f"{len(p)} bytes: ours {line[:80]}... want {want[:80]}...")

for address_size, data_size, want_first in ((4, 1, "0723141234567804"), (4, 2, "1008232412345678")):
    rows = subprocess.run([str(sample), "uds23", str(address_size), str(data_size), "0x12345678", "32"],
                          capture_output=True, text=True, check=True).stdout.split()
    want = [f.hex().upper() for f in segment(read_memory(address_size, data_size, 0x12345678, 4))]
    if rows != want or rows[0] != want_first:
        failed.append(f"0x23 with sizes {address_size}/{data_size}: ours {rows}, want {want}")

requests = [bytes([0x22]) + bytes(rng.randrange(256) for _ in range(2 * rng.randint(1, 20))) for _ in range(200)]
firsts = [segment(r)[0] for r in requests]
run = subprocess.run([str(sample), "prefix"], input="".join(f.hex() + "\n" for f in firsts),
                     capture_output=True, text=True, check=True)
prefixes = run.stdout.splitlines()
if len(prefixes) != len(firsts):
    failed.append(f"{len(prefixes)} prefixes for {len(firsts)} requests")
for request, first, line in zip(requests, firsts, prefixes):
    # The service sits after the one or two PCI bytes; the identifiers
    # echoed are those of the request that the frame carries.
    at = 1 if len(request) <= 7 else 2
    want = (bytes([0x62]) + request[1:len(first) - at]).hex().upper()
    if line != want:
        failed.append(f"prefix of {first.hex()}: ours {line}, want {want}")

for f in failed:
    print("FAIL:", f)
sys.exit(1 if failed else 0)
