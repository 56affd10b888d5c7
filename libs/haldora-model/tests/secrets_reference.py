# Independent reading of sealed secrets, derived keys, the credential key
# index and exported keys, with Python's hashlib, uuid and json and the
# cryptography package's AESGCM.
#
#   seal KEYHEX NONCEHEX PLAINHEX      prints the Base64 sealed text
#   derive PASSHEX                     prints the PBKDF2 key in hex
#   index FILE                         prints "<label> <key id> <active> <uuid version> <variant>" per entry
#   export FILE PASSPHRASE             prints "<label> <key hex>" of an exported key
import base64
import hashlib
import json
import sys
import uuid

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

SALT = b"Quartz.Ledger.Mixer.Birch"


def derive(password):
    return hashlib.pbkdf2_hmac("sha256", password, SALT, 100000, 16)


cmd = sys.argv[1]
if cmd == "seal":
    key, nonce, plain = (bytes.fromhex(a) for a in sys.argv[2:5])
    print(base64.b64encode(nonce + AESGCM(key).encrypt(nonce, plain, None)).decode())
elif cmd == "derive":
    print(derive(bytes.fromhex(sys.argv[2])).hex())
elif cmd == "index":
    with open(sys.argv[2], "rb") as f:
        raw = f.read()
    for e in json.loads(raw.decode("utf-8")):
        assert list(e.keys()) == ["Active", "KeyId", "Label"], e
        u = uuid.UUID(hex=e["KeyId"])
        variant = "rfc4122" if u.variant == uuid.RFC_4122 else u.variant
        print(e["Label"], e["KeyId"], e["Active"], u.version, variant)
elif cmd == "export":
    with open(sys.argv[2], "rb") as f:
        doc = json.loads(f.read().decode("utf-8"))
    assert list(doc.keys()) == ["EncryptedKey", "Label"], doc
    sealed = base64.b64decode(doc["EncryptedKey"], validate=True)
    key_b64 = AESGCM(derive(sys.argv[3].encode())).decrypt(sealed[:12], sealed[12:], None)
    print(doc["Label"], base64.b64decode(key_b64, validate=True).hex())
else:
    sys.exit("unknown command " + cmd)
