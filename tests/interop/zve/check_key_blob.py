"""Our private-key blobs against the openssl tool's MSBLOB form: openssl reads
and checks what we write, and we read what openssl writes (the key we read
back is written as PEM by our DER writers and compared number by number)."""

import os
import stat
import subprocess
import sys
import tempfile

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import rsa

TOOL = os.path.join(os.environ["HALDORA_BUILD_DIR"], "tests", "interop", "zve", "zve_interop_tool")


def numbers(key):
    p = key.private_numbers()
    return (p.public_numbers.n, p.public_numbers.e, p.d, p.p, p.q, p.dmp1, p.dmq1, p.iqmp)


def main():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for bits in (1024, 2048, 3072):
            key = rsa.generate_private_key(public_exponent=65537, key_size=bits)
            pem = os.path.join(tmp, "key.pem")
            with open(pem, "wb") as f:
                f.write(key.private_bytes(serialization.Encoding.PEM,
                                          serialization.PrivateFormat.TraditionalOpenSSL,
                                          serialization.NoEncryption()))

            # Ours -> openssl.
            ours = os.path.join(tmp, "ours.blob")
            subprocess.run([TOOL, "to-blob", pem, ours], check=True)
            r = subprocess.run(["openssl", "rsa", "-inform", "MSBLOB", "-in", ours, "-check", "-noout"],
                               capture_output=True, text=True)
            if r.returncode != 0 or "RSA key ok" not in r.stdout:
                failures.append("%d: openssl rejects our blob: %s" % (bits, r.stdout + r.stderr))
            r = subprocess.run(["openssl", "rsa", "-inform", "MSBLOB", "-in", ours, "-noout", "-modulus"],
                               capture_output=True, text=True)
            if r.stdout.strip() != "Modulus=%X" % key.private_numbers().public_numbers.n:
                failures.append("%d: modulus read by openssl differs" % bits)

            # openssl -> ours.
            theirs = os.path.join(tmp, "theirs.blob")
            subprocess.run(["openssl", "rsa", "-in", pem, "-outform", "MSBLOB", "-out", theirs],
                           check=True, capture_output=True)
            back = os.path.join(tmp, "back.pem")
            r = subprocess.run([TOOL, "from-blob", theirs, back], capture_output=True, text=True)
            if r.returncode != 0:
                failures.append("%d: we reject openssl's blob: %s" % (bits, r.stderr))
                continue
            if stat.S_IMODE(os.stat(back).st_mode) != 0o600:
                failures.append("%d: private key PEM is not owner-only" % bits)
            with open(back, "rb") as f:
                read = serialization.load_pem_private_key(f.read(), password=None)
            if numbers(read) != numbers(key):
                failures.append("%d: key read from openssl's blob differs" % bits)
            os.remove(back)
        print("3 key sizes")
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
