"""Encrypted logs made here, with python3-cryptography, must come back from
our decryption as the exact plaintext (and the documented failures must be
reported as such)."""

import os
import struct
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

SECTOR = 512
TOOL = os.path.join(os.environ["HALDORA_BUILD_DIR"], "tests", "interop", "zve", "zve_interop_tool")


def config_block(guid, precision):
    """A configuration block (kind 1, version 8): 8-byte header, 40-byte
    payload with GUID first and TimeStampPrecision at payload offset 20,
    checksum byte."""
    payload = bytearray(40)
    payload[0:16] = guid
    payload[20:24] = struct.pack("<I", precision)
    block = bytearray(struct.pack("<HHHH", 1, 8, 49, 0)) + payload
    block.append(sum(block) & 0xFF)
    return bytes(block)


def zvd_log(records, zero_sectors=()):
    block = config_block(bytes(range(1, 17)), 10)
    area = struct.pack("<I", len(block)) + block
    area += bytes(-len(area) % SECTOR)
    data = bytearray(area)
    for s in range(records):
        if s in zero_sectors:
            data += bytes(SECTOR)
        else:
            data += os.urandom(SECTOR)
    return bytes(data)


def encrypt_sectors(session_key, data):
    out = bytearray()
    for at in range(0, len(data), SECTOR):
        piece = data[at:at + SECTOR]
        if not any(piece):
            out += piece
            continue
        whole = len(piece) - len(piece) % 16
        enc = Cipher(algorithms.AES(session_key), modes.ECB()).encryptor()
        out += enc.update(piece[:whole]) + enc.finalize() + piece[whole:]
    return bytes(out)


def zve_file(public_key, session_key, data, header_in_sector1, block_length=None):
    wrapped = public_key.encrypt(session_key, padding.PKCS1v15())
    n = len(wrapped)
    header = struct.pack("<HHHH", n + 6 if block_length is None else block_length, 1,
                         len(session_key), n) + wrapped
    header += bytes(SECTOR - len(header))
    lead = os.urandom(SECTOR) if header_in_sector1 else b""
    return lead + header + encrypt_sectors(session_key, data)


def run(key_path, zve_bytes, tmp):
    src = os.path.join(tmp, "in.zve")
    dst = os.path.join(tmp, "out.zvd")
    with open(src, "wb") as f:
        f.write(zve_bytes)
    if os.path.exists(dst):
        os.remove(dst)
    r = subprocess.run([TOOL, "decrypt", key_path, src, dst], capture_output=True, text=True)
    if r.returncode != 0:
        return None, r.stderr.strip()
    with open(dst, "rb") as f:
        return f.read(), ""


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        keys = {}
        for bits in (1024, 2048):
            key = rsa.generate_private_key(public_exponent=65537, key_size=bits)
            path = os.path.join(tmp, "key%d.pem" % bits)
            with open(path, "wb") as f:
                f.write(key.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.TraditionalOpenSSL,
                                          serialization.NoEncryption()))
            keys[bits] = (key, path)

        cases = []
        for bits in (1024, 2048):
            for key_len in (16, 24, 32):
                for sector1 in (False, True):
                    data = zvd_log(6, zero_sectors=(1, 4))
                    cases.append(("%d-bit, AES-%d, header in sector %d" % (bits, key_len * 8, int(sector1)),
                                  bits, os.urandom(key_len), data, sector1, None, data))
        odd = zvd_log(2)[:SECTOR + 600]  # header in sector 0: the tail past 16-byte blocks is dropped
        cases.append(("odd length, header in sector 0", 1024, os.urandom(16), odd, False, None,
                      odd[:len(odd) - len(odd) % 16]))
        data = zvd_log(1)
        cases.append(("block length 1", 2048, os.urandom(32), data, True, 1, data))

        for name, bits, session_key, plain, sector1, block_length, want in cases:
            key, path = keys[bits]
            got, err = run(path, zve_file(key.public_key(), session_key, plain, sector1, block_length), tmp)
            if got != want:
                failures.append("%s: %s" % (name, err or "plaintext differs"))

        # A log wrapped for one key does not open with another.
        other = rsa.generate_private_key(public_exponent=65537, key_size=1024)
        _, err = run(keys[1024][1], zve_file(other.public_key(), os.urandom(16), zvd_log(1), False), tmp)
        if err != "invalid security key: this log was encrypted with a different key":
            failures.append("wrong key: %r" % err)
        _, err = run(keys[2048][1], zve_file(other.public_key(), os.urandom(16), zvd_log(1), False), tmp)
        if err != "the encrypted log has an invalid session header or recovered configuration":
            failures.append("key of another size: %r" % err)
        cut = zve_file(keys[1024][0].public_key(), os.urandom(16), zvd_log(1), True) + b"x" * 100
        _, err = run(keys[1024][1], cut, tmp)
        if err != "the encrypted log is truncated or not a .zve file":
            failures.append("cut log: %r" % err)

        print("%d cases" % (len(cases) + 3))
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
