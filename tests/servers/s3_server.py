#!/usr/bin/python3
"""A small S3-compatible storage on the loopback interface, for tests.

Started by a test (through testkit's ServerProcess), it binds 127.0.0.1 on a
port the system picks and prints that port as its first line of standard
output. Every request is appended to the log file as one JSON line (method,
target, headers in order, body length) before it is answered.

Each request must carry a Signature Version 4 Authorization for the server's
access key, secret key and region: the server recomputes it with botocore
(s3_sigv4.py) and answers 403 SignatureDoesNotMatch when it differs, or 403
InvalidAccessKeyId for another access key.

Buckets are the folders under --root. Addressing:
  virtual-hosted  Host "<bucket>.localhost[:port]", path "/<key>"
  path style      any other Host, path "/<bucket>[/<key>]"
Objects are files in the bucket's folder, named by the hexadecimal of their
key's UTF-8 bytes, so no key can reach outside the folder.

Operations: GET of an object (200, or 404 NoSuchKey), PUT of an object (200).
"""

import argparse
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote_to_bytes, urlsplit
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import s3_sigv4  # noqa: E402


def error_xml(code, message, extra=""):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message>%s</Error>'
        % (escape(code), escape(message), extra)
    ).encode("utf-8")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestS3/1"

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body):
        entry = {
            "method": self.command,
            "target": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_length": len(body),
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        if body and not any(n.lower() == "content-type" for n, _ in headers):
            self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body and self.command != "HEAD":
            self.wfile.write(body)

    def check_signature(self, body):
        """None when the signature holds, else the error answer."""
        given = self.headers.get("Authorization", "")
        amz_date = self.headers.get("x-amz-date", "")
        prefix = "AWS4-HMAC-SHA256 Credential="
        if not given.startswith(prefix) or not amz_date:
            return 403, error_xml("AccessDenied", "Request is not signed")
        access_key = given[len(prefix):].split("/", 1)[0]
        if access_key != self.server.access_key:
            return 403, error_xml("InvalidAccessKeyId", "The AWS Access Key Id you provided does not exist.")
        headers = {
            "Host": self.headers.get("Host", ""),
            "X-Amz-Content-SHA256": self.headers.get("x-amz-content-sha256", ""),
            "X-Amz-Date": amz_date,
        }
        try:
            expected = s3_sigv4.authorization(
                self.command,
                "http://%s%s" % (headers["Host"], self.path),
                headers,
                body,
                amz_date,
                self.server.access_key,
                self.server.secret_key,
                self.server.region,
            )
        except ValueError:
            return 403, error_xml("AccessDenied", "Bad x-amz-date")
        # The payload hash must be the body's, as botocore computed it.
        if expected != given or self.headers.get("x-amz-content-sha256") != s3_sigv4.payload_hash(body):
            return 403, error_xml(
                "SignatureDoesNotMatch",
                "The request signature we calculated does not match the signature you provided.",
            )
        return None

    def locate(self):
        """(bucket, key) of the request; key is None for the bucket itself."""
        host = self.headers.get("Host", "")
        hostname = host.rsplit(":", 1)[0] if not host.startswith("[") else host
        path = urlsplit(self.path).path
        if hostname.endswith(".localhost"):
            bucket = hostname[: -len(".localhost")]
            key = unquote_to_bytes(path[1:]) if len(path) > 1 else None
        else:
            first, _, rest = path[1:].partition("/")
            bucket = unquote_to_bytes(first).decode("utf-8", "replace")
            key = unquote_to_bytes(rest) if rest else None
        return bucket, key

    def object_path(self, bucket, key):
        folder = os.path.join(self.server.root, bucket)
        if not bucket or bucket in (".", "..") or "/" in bucket or not os.path.isdir(folder):
            return None
        return os.path.join(folder, key.hex())

    def handle_request(self):
        body = self.read_body()
        self.record(body)
        refused = self.check_signature(body)
        if refused:
            return self.answer(*refused)
        bucket, key = self.locate()
        if key is None:
            return self.answer(501, error_xml("NotImplemented", "Bucket operations are not served"))
        path = self.object_path(bucket, key)
        if path is None:
            return self.answer(404, error_xml("NoSuchBucket", "The specified bucket does not exist",
                                              "<BucketName>%s</BucketName>" % escape(bucket)))
        if self.command == "PUT":
            with open(path, "wb") as f:
                f.write(body)
            return self.answer(200, headers=[("ETag", '"%s"' % s3_sigv4.payload_hash(body)[:32])])
        if self.command == "GET":
            if not os.path.exists(path):
                return self.answer(404, error_xml("NoSuchKey", "The specified key does not exist."))
            with open(path, "rb") as f:
                data = f.read()
            return self.answer(200, data, [("Content-Type", "application/octet-stream")])
        return self.answer(405, error_xml("MethodNotAllowed", "The method is not allowed"))

    do_GET = handle_request
    do_PUT = handle_request


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--access-key", required=True)
    parser.add_argument("--secret-key-file", required=True)
    parser.add_argument("--region", default="us-east-1")
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.root = args.root
    server.access_key = args.access_key
    # Read from a file so the secret never shows in a process listing.
    with open(args.secret_key_file, "r", encoding="utf-8") as f:
        server.secret_key = f.read()
    server.region = args.region
    server.log_path = args.log
    server.log_lock = threading.Lock()
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
