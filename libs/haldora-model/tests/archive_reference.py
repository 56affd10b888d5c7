# Independent reading and writing of project archives and draft members with
# Python's zipfile, json and hashlib (and Info-ZIP's zip for encryption).
#
#   describe <archive>              prints a JSON description of every member
#   make <kind> <archive>           writes a reader fixture of that kind
#   drafts <member> <configuration> prints "ok" when the member is the
#                                   canonical compact JSON of itself and its
#                                   digest is the configuration's SHA-256
import hashlib
import json
import os
import subprocess
import sys
import zipfile


def describe(path):
    with zipfile.ZipFile(path) as zf:
        out = {
            "comment": zf.comment.hex(),
            "testzip": zf.testzip(),
            "members": [
                {
                    "name": info.filename,
                    "method": info.compress_type,
                    "external_attr": info.external_attr,
                    "create_system": info.create_system,
                    "date_time": list(info.date_time),
                    "extra": info.extra.hex(),
                    "comment": info.comment.hex(),
                    "utf8_flag": bool(info.flag_bits & 0x800),
                    "content": zf.read(info).hex(),
                }
                for info in zf.infolist()
            ],
        }
    print(json.dumps(out))


def stamp(name, when=(2021, 3, 4, 5, 6, 8), method=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=when)
    info.compress_type = method
    return info


def make(kind, path):
    if kind == "stored":
        with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as zf:
            zf.writestr(stamp("a.txt", method=zipfile.ZIP_STORED), b"stored bytes")
            zf.writestr(stamp("Screen/b.bin", (1999, 12, 31, 23, 59, 58), zipfile.ZIP_STORED), bytes(range(256)))
    elif kind == "legacy":
        # A cp437 name without the UTF-8 flag: written with a placeholder of
        # the same length, then the placeholder byte patched to 0x82 (e-acute).
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
            zf.writestr(stamp("caf#.txt"), b"legacy")
        data = open(path, "rb").read().replace(b"caf#.txt", b"caf\x82.txt")
        open(path, "wb").write(data)
    elif kind == "zip64":
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
            with zf.open(stamp("big.txt"), "w", force_zip64=True) as f:
                f.write(b"zip64 member " * 100)
            zf.writestr(stamp("small.txt"), b"second")
    elif kind == "bzip2":
        with zipfile.ZipFile(path, "w", zipfile.ZIP_BZIP2) as zf:
            zf.writestr(stamp("a.txt", method=zipfile.ZIP_BZIP2), b"bzip2 content")
    elif kind == "encrypted":
        folder = os.path.dirname(path)
        with open(os.path.join(folder, "secret.txt"), "wb") as f:
            f.write(b"secret content")
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["zip", "-q", "-P", "pw", path, "secret.txt"], cwd=folder, check=True)
    elif kind in ("cap", "cap_plus_one"):
        size = (1 << 30) + (1 if kind == "cap_plus_one" else 0)
        chunk = bytes(1 << 20)
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as zf:
            with zf.open(stamp("huge.bin"), "w") as f:
                left = size
                while left:
                    n = min(left, len(chunk))
                    f.write(chunk[:n])
                    left -= n
    else:
        raise SystemExit("unknown kind " + kind)


def drafts(member_path, config_path):
    text = open(member_path, "rb").read().decode("utf-8")
    obj = json.loads(text)
    canonical = json.dumps(obj, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    if canonical != text:
        print("not canonical:\n" + text + "\n" + canonical)
        return
    digest = hashlib.sha256(open(config_path, "rb").read()).hexdigest()
    if obj.get("configuration_sha256") != digest:
        print("digest differs: " + str(obj.get("configuration_sha256")) + " " + digest)
        return
    print("ok")


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "describe":
        describe(sys.argv[2])
    elif command == "make":
        make(sys.argv[2], sys.argv[3])
    elif command == "drafts":
        drafts(sys.argv[2], sys.argv[3])
