#!/usr/bin/python3
"""A scripted HTTP server on the loopback interface, for tests.

Started by a test (through testkit's ServerProcess), it binds 127.0.0.1 on a
port the system picks and prints that port as its first line of standard
output. Every request is appended to the log file as one JSON line (method,
target, HTTP version, headers in order, body) before it is answered, so a
client that got its answer can read what the server saw.

The answers come from a scenario, a JSON object given with --scenario (the
text itself, or @file):

  {"routes": {"/path": ANSWER, ...}, "default": ANSWER}

The route is chosen by the target without its query (an exact target with
its query is tried first). An ANSWER may hold:

  status          status code (200)
  headers         [[name, value], ...] sent in this order after Date/Server,
                  or {name: value, ...}
  body            text of the body (UTF-8), or
  body_size       a body of this many bytes, "0123456789" repeated, or
  body_file       the bytes of this file (binary bodies: images, tiles)
  content_length  "auto" (the body's true length, the default), a number
                  (which may lie), or null (no header; the connection closes
                  after the body)
  stall_before    seconds to wait before the status line
  stall_after     [bytes, seconds]: send that many body bytes, then wait
  close_after     send only this many body bytes, then close the connection
  chunk           bytes per write (65536)

An ANSWER may instead be {"sequence": [ANSWER, ...]}: the n-th request
that reaches it gets the n-th answer, the last one repeated after the end.

With --cert and --key the server speaks https instead.

A request sent with Content-Encoding gzip is logged with "gunzipped" too:
its body unpacked by Python's gzip module (or "gunzip_error").
"""

import argparse
import gzip
import json
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = b"0123456789" * 104858  # a little over 1 MiB, sliced for large bodies


def load_scenario(text):
    if text.startswith("@"):
        with open(text[1:], "r", encoding="utf-8") as f:
            return json.load(f)
    return json.loads(text)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "ScriptedTestServer/1"

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def answer_for(self):
        routes = self.server.scenario.get("routes", {})
        path = self.path.split("?", 1)[0]
        if self.path in routes:
            key, answer = self.path, routes[self.path]
        elif path in routes:
            key, answer = path, routes[path]
        else:
            key, answer = None, self.server.scenario.get("default", {"status": 404, "body": "no such route"})
        return self.next_in_sequence(key, answer)

    def next_in_sequence(self, key, answer):
        if "sequence" not in answer:
            return answer
        with self.server.log_lock:
            n = self.server.sequence_seen.get(key, 0)
            self.server.sequence_seen[key] = n + 1
        steps = answer["sequence"]
        return steps[min(n, len(steps) - 1)]

    def record(self, body):
        entry = {
            "method": self.command,
            "target": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("latin-1"),
        }
        # A gzip body is also logged unpacked by Python's own gzip reader
        # (as Latin-1 text), or the reason it could not be unpacked.
        if (self.headers.get("Content-Encoding") or "").strip().lower() == "gzip":
            try:
                entry["gunzipped"] = gzip.decompress(body).decode("latin-1")
            except Exception as e:  # a broken body is what the test wants to see
                entry["gunzip_error"] = str(e)
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def read_body(self):
        length = self.headers.get("Content-Length")
        if length is None:
            return b""
        return self.rfile.read(int(length))

    def body_bytes(self, answer):
        if "body_size" in answer:
            size = int(answer["body_size"])
            return None, size
        if "body_file" in answer:
            with open(answer["body_file"], "rb") as f:
                data = f.read()
            return data, len(data)
        data = answer.get("body", "").encode("utf-8")
        return data, len(data)

    def write_body(self, data, size, answer):
        limit = size
        if "close_after" in answer:
            limit = min(limit, int(answer["close_after"]))
        stall = answer.get("stall_after")
        chunk = min(int(answer.get("chunk", 65536)), len(PATTERN) - 10)
        view = memoryview(data) if data is not None else memoryview(PATTERN)
        sent = 0
        while sent < limit:
            n = min(chunk, limit - sent)
            if stall is not None and sent < stall[0] < sent + n:
                n = stall[0] - sent
            # a generated body continues the digit pattern where it stopped
            start = sent if data is not None else sent % 10
            self.wfile.write(view[start:start + n])
            sent += n
            if stall is not None and sent == stall[0]:
                self.wfile.flush()
                time.sleep(float(stall[1]))
                stall = None
        self.wfile.flush()

    def handle_any(self):
        body = self.read_body()
        self.record(body)
        answer = self.answer_for()
        if "stall_before" in answer:
            time.sleep(float(answer["stall_before"]))
        data, size = self.body_bytes(answer)
        self.send_response(int(answer.get("status", 200)))
        headers = answer.get("headers", [])
        for name, value in headers.items() if isinstance(headers, dict) else headers:
            self.send_header(name, value)
        length = answer.get("content_length", "auto")
        if length == "auto":
            self.send_header("Content-Length", str(size))
        elif length is None:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        if self.command != "HEAD":
            self.write_body(data, size, answer)
        if "close_after" in answer:
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", default="{}")
    parser.add_argument("--log", required=True)
    parser.add_argument("--cert", help="PEM certificate: serve https with it")
    parser.add_argument("--key", help="PEM private key of --cert")
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    server.scenario = load_scenario(args.scenario)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.sequence_seen = {}
    open(args.log, "w").close()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
