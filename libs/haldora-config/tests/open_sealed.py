"""Opens sealed configuration secrets independently of the program.

Each input line is TAB-separated: the key text, then the sealed Base64 text.
A key text of exactly 32 hexadecimal digits is the AES-128 key itself; any
other key text is a pass phrase stretched with PBKDF2-HMAC-SHA-256 (16
bytes, the program's salt, 100,000 rounds). A sealed text is Base64 of the
12-byte nonce, the ciphertext and the 16-byte tag. Prints one plaintext per
line. With --seal KEY TEXT it seals TEXT under KEY and prints the Base64."""
import base64
import os
import string
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

SALT = b"Quartz.Ledger.Mixer.Birch"


def key_of(text):
    stripped = text.strip()
    if len(stripped) == 32 and all(c in string.hexdigits for c in stripped):
        return bytes.fromhex(stripped)
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=16, salt=SALT, iterations=100000)
    return kdf.derive(text.encode("utf-8"))


if sys.argv[1] == "--seal":
    nonce = os.urandom(12)
    sealed = AESGCM(key_of(sys.argv[2])).encrypt(nonce, sys.argv[3].encode("utf-8"), None)
    print(base64.b64encode(nonce + sealed).decode("ascii"))
    sys.exit(0)

with open(sys.argv[1], encoding="utf-8") as lines:
    for line in lines:
        key_text, sealed = line.rstrip("\n").split("\t")
        raw = base64.b64decode(sealed)
        print(AESGCM(key_of(key_text)).decrypt(raw[:12], raw[12:], None).decode("utf-8"))
