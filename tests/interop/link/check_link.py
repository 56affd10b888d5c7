"""A fake KOLVEN logger on 127.0.0.1, written from the request layout
(standard library only): it answers the firmware version (0x02), the
configuration information (0x0a), log information (0x10), configuration
read-back chunks (0x1c) and the status record (0x27), and cuts its first
status reply short by closing the connection. The link probe must read the
same results from it as from the logger emulator holding the same data."""

import socket
import struct
import subprocess
import sys
import threading

VERSION = (2, 7, 1, 3, 9001)
SERIAL = 7654321
CONFIG = bytes((i * 13 + 5) & 0xFF for i in range(450))
CONFIG_ID = bytes(0xA0 + i for i in range(16))
FIRST_SECTOR = 8192
LOG = dict(start=1000, size=1536, name=b"TRIP1")


def frame(code, payload):
    body = struct.pack("<BHH", 0, len(payload) + 6, code) + payload
    return body + bytes([sum(body) & 0xFF])


class FakeLogger:
    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.status_cut = False
        self.readback = 0
        self.requests = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            conn, _ = self.listener.accept()
            threading.Thread(target=self.serve, args=(conn,), daemon=True).start()

    def read(self, conn, n):
        data = b""
        while len(data) < n:
            chunk = conn.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def serve(self, conn):
        with conn:
            while True:
                head = self.read(conn, 6)
                if head is None:
                    return
                request_len, reply_len, code = struct.unpack("<HHH", head)
                payload = self.read(conn, request_len - 2) if request_len > 2 else b""
                if payload is None:
                    return
                self.requests.append((code, reply_len, payload))
                reply = self.answer(code, payload)
                if reply is None:
                    continue
                if code == 0x27 and not self.status_cut:
                    self.status_cut = True
                    conn.sendall(reply[:8])
                    return
                conn.sendall(reply)

    def answer(self, code, payload):
        if code == 0x02:
            major, minor, patch, kind, build = VERSION
            return frame(code, struct.pack("<HBBBI", major, minor, patch, kind, build))
        if code == 0x0A:
            self.readback = 0
            return frame(code, CONFIG_ID + struct.pack("<I", len(CONFIG)))
        if code == 0x10:
            (index,) = struct.unpack("<H", payload[:2])
            if index != 0:
                return frame(code, struct.pack("<H", 1))
            last = FIRST_SECTOR + (LOG["size"] + 511) // 512 - 1
            info = struct.pack("<7I", LOG["start"], 0, 0, 0, LOG["size"], FIRST_SECTOR, last)
            info += CONFIG_ID + LOG["name"].ljust(255, b"\0") + b"\0"
            return frame(code, info)
        if code == 0x1C:
            (n,) = struct.unpack("<H", payload[:2])
            chunk = CONFIG[self.readback:self.readback + n].ljust(n, b"\0")
            self.readback += n
            return frame(code, chunk)
        if code == 0x27:
            return frame(code, struct.pack("<BI", 0, SERIAL) + bytes([1, 2, 3, 4, 5, 6]))
        return None


def main():
    probe = sys.argv[1]
    fake = FakeLogger()
    ours = subprocess.run([probe, str(fake.port)], capture_output=True, text=True, timeout=60)
    emulated = subprocess.run([probe, "emulator"], capture_output=True, text=True, timeout=60)
    if ours.returncode != 0 or emulated.returncode != 0:
        print("probe failed:", ours.stderr, emulated.stderr)
        return 1
    expected_id = "a3a2a1a0-a5a4-a7a6-a8a9-aaabacadaeaf"
    expected = [
        "version 2.7.1 kind 3 build 9001",
        f"log TRIP1 start 1000 size 1536 sectors 8192-8194 id {expected_id}",
        f"config 450 bytes sum {sum(CONFIG)} id {expected_id}",
        f"status serial {SERIAL} partitions 0",
        f"status serial {SERIAL} partitions 0",
    ]
    got = ours.stdout.splitlines()
    if got != expected:
        print("fake logger results differ from the expected ones:")
        print("\n".join(got))
        return 1
    if emulated.stdout.splitlines() != got:
        print("the emulator gives other results than the fake logger:")
        print(emulated.stdout)
        return 1
    # The cut status reply was asked for twice; the other commands once each,
    # the configuration chunks with their lengths 200, 200 and 50.
    codes = [c for c, _, _ in fake.requests]
    if codes.count(0x27) != 3 or codes.count(0x02) != 1:
        print("unexpected requests:", codes)
        return 1
    chunks = [struct.unpack("<H", p)[0] for c, _, p in fake.requests if c == 0x1C]
    if chunks != [200, 200, 50]:
        print("unexpected chunks:", chunks)
        return 1
    replies = {c: r for c, r, _ in fake.requests}
    if replies != {0x02: 15, 0x0A: 26, 0x10: 306, 0x1C: 56, 0x27: 17}:
        print("unexpected reply lengths:", replies)
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
