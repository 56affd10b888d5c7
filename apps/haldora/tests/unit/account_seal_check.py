#!/usr/bin/python3
"""Independent check of the sealed and plain cloud account files.

Uses python3-cryptography (PBKDF2-HMAC-SHA256, AES-256-GCM) and the json
module, never the program's code:

  open <sealed> <password file> <plaintext file>
      the sealed file's bytes are exactly the documented layout of its eight
      keys, its header opens it with the password, and the plaintext equals
      the given one (the plain file with its secretAccessKey line);
  plain <file>
      the layout and key order of a plain export, without secretAccessKey;
  craft <password file> <plaintext file> <folder>
      writes sealed files of our own (good, version 0) and tampered copies
      of the good one (salt, nonce, iterations, version, data);
  kdf <password hex> <salt hex> <iterations> <key hex>
      the openssl tool derives the same key.

Prints what differs (never the password or the plaintext) and exits 1.
"""
import base64
import json
import os
import subprocess
import sys

from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

SEALED_KEYS = ["format", "version", "kdf", "iterations", "salt", "cipher", "nonce", "data"]
PLAIN_KEYS = ["format", "version", "label", "provider", "endpoint", "region", "bucket", "port", "ssl",
              "accessKeyId", "secretAccessKey", "rootCertificate", "jsonKeyFile", "statusSendTime",
              "configurationCheckTime", "firmwareCheckTime", "automaticFirmwareUpdate", "keepLogFileOnDevice",
              "uploadAllLogsBeforeSleep", "uploadLogs"]

failures = []


def fail(text):
    failures.append(text)


def layout(pairs):
    lines = ['  "%s": %s' % (k, json.dumps(v, ensure_ascii=False, separators=(",", ":"))) for k, v in pairs]
    return ("{\n" + ",\n".join(lines) + "\n}\n").encode("utf-8")


def check_layout(raw, keys, what):
    pairs = json.loads(raw.decode("utf-8"), object_pairs_hook=list)
    if [k for k, _ in pairs] != keys:
        fail("%s: keys %s" % (what, [k for k, _ in pairs]))
    if layout(pairs) != raw:
        fail("%s: bytes differ from the documented layout" % what)
    return pairs


def header(version, iterations, salt_b64, nonce_b64):
    return "\n".join(["haldora-cloud-account-encrypted", str(version), "pbkdf2-sha256", str(iterations),
                      salt_b64, "aes-256-gcm", nonce_b64]).encode("utf-8")


def derive(password, salt, iterations):
    return PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=iterations).derive(password)


def seal(password, plaintext, salt, nonce, iterations, version):
    key = derive(password, salt, iterations)
    salt_b64 = base64.b64encode(salt).decode()
    nonce_b64 = base64.b64encode(nonce).decode()
    data = AESGCM(key).encrypt(nonce, plaintext, header(version, iterations, salt_b64, nonce_b64))
    return [("format", "haldora-cloud-account-encrypted"), ("version", version), ("kdf", "pbkdf2-sha256"),
            ("iterations", iterations), ("salt", salt_b64), ("cipher", "aes-256-gcm"), ("nonce", nonce_b64),
            ("data", base64.b64encode(data).decode())]


def replaced(pairs, key, value):
    return [(k, value if k == key else v) for k, v in pairs]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def cmd_open(sealed_path, password_path, plaintext_path):
    raw = read(sealed_path)
    pairs = dict(check_layout(raw, SEALED_KEYS, "sealed file"))
    if pairs["version"] != 1 or pairs["iterations"] != 600000:
        fail("version %r, iterations %r" % (pairs["version"], pairs["iterations"]))
    salt = base64.b64decode(pairs["salt"], validate=True)
    nonce = base64.b64decode(pairs["nonce"], validate=True)
    if len(salt) != 16 or len(nonce) != 12:
        fail("salt %d bytes, nonce %d bytes" % (len(salt), len(nonce)))
    key = derive(read(password_path), salt, pairs["iterations"])
    plain = AESGCM(key).decrypt(nonce, base64.b64decode(pairs["data"], validate=True),
                                header(pairs["version"], pairs["iterations"], pairs["salt"], pairs["nonce"]))
    if plain != read(plaintext_path):
        fail("the opened text differs from the account text")
    check_layout(plain, PLAIN_KEYS, "sealed plaintext")


def cmd_plain(path):
    check_layout(read(path), [k for k in PLAIN_KEYS if k != "secretAccessKey"], "plain export")


def cmd_craft(password_path, plaintext_path, folder):
    password = read(password_path)
    plaintext = read(plaintext_path)
    salt, nonce = os.urandom(16), os.urandom(12)
    good = seal(password, plaintext, salt, nonce, 100000, 1)
    files = {
        "good": good,
        "version0": seal(password, plaintext, salt, nonce, 100000, 0),
        "salt": replaced(good, "salt", base64.b64encode(bytes(b ^ 1 for b in salt)).decode()),
        "nonce": replaced(good, "nonce", base64.b64encode(bytes(b ^ 0x80 for b in nonce)).decode()),
        "iterations": replaced(good, "iterations", 100001),
        "version": replaced(good, "version", 0),
        "data": replaced(good, "data", base64.b64encode(os.urandom(len(plaintext) + 16)).decode()),
    }
    for name, pairs in files.items():
        with open(os.path.join(folder, name + ".zvaccount"), "wb") as f:
            f.write(layout(pairs))


def cmd_kdf(password_hex, salt_hex, iterations, key_hex):
    out = subprocess.run(["openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256",
                          "-kdfopt", "hexpass:" + password_hex, "-kdfopt", "hexsalt:" + salt_hex,
                          "-kdfopt", "iter:" + iterations, "PBKDF2"],
                         capture_output=True, text=True, check=True).stdout
    theirs = out.strip().replace(":", "").lower()
    if theirs != key_hex.lower():
        fail("openssl derives another key")
    if derive(bytes.fromhex(password_hex), bytes.fromhex(salt_hex), int(iterations)).hex() != key_hex.lower():
        fail("python3-cryptography derives another key")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    {"open": cmd_open, "plain": cmd_plain, "craft": cmd_craft, "kdf": cmd_kdf}[command](*args)
    for text in failures:
        print(text)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
