#!/usr/bin/python3
"""A small S3-compatible storage on the loopback interface, for tests.

Started by a test (through testkit's ServerProcess), it binds 127.0.0.1 on a
port the system picks and prints that port as its first line of standard
output. Every request is appended to the log file as one JSON line (method,
target, headers in order, body length, requests in flight) before it is
answered; --delay-ms holds every answer that long.

Each request must carry a Signature Version 4 Authorization for the server's
access key, secret key and region: the server recomputes it with botocore
(s3_sigv4.py) and answers 403 SignatureDoesNotMatch when it differs, or 403
InvalidAccessKeyId for another access key.

Buckets are the folders under --root. Addressing:
  virtual-hosted  Host "<bucket>.localhost[:port]", path "/<key>"
  path style      any other Host, path "/<bucket>[/<key>]"
Objects are files in the bucket's folder, named by the hexadecimal of their
key's UTF-8 bytes, so no key can reach outside the folder.

Operations: GET of an object (200, or 404 NoSuchKey; a "Range: bytes=a-b"
gives 206 with those bytes), PUT of an object (200), ListObjectsV2 of a
bucket (list-type=2 with prefix, delimiter, continuation-token, max-keys;
--page-size caps every page), and the listing of multipart uploads
(?uploads, from --uploads, a JSON list of {bucket, key, upload_id,
initiated, parts}), and the parts of one of those uploads (GET of its key
with ?uploadId, paged by part-number-marker; "parts" is a list of
{number, size, last_modified}). Listings are XML written by xml.etree.ElementTree.

--scenario takes a JSON list of canned answers tried before the storage,
after the signature check: {"method": "GET", "key": "a.txt" (absent: the
bucket itself), "status": 502, "headers": [[name, value]], "body": "..."};
"body_hex" in place of "body" gives the answer's bytes in hexadecimal.
"""

import argparse
import datetime
import email.utils
import json
import os
import re
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, unquote_to_bytes, urlsplit
from xml.sax.saxutils import escape

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import s3_sigv4  # noqa: E402


def error_xml(code, message, extra=""):
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>%s</Code><Message>%s</Message>%s</Error>'
        % (escape(code), escape(message), extra)
    ).encode("utf-8")


def headers_of(value):
    """[[name, value], ...] or {name: value, ...} as a list of pairs."""
    if isinstance(value, dict):
        return list(value.items())
    return [tuple(h) for h in value]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TestS3/1"

    def log_message(self, format, *args):  # keep the test output quiet
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def record(self, body, in_flight):
        entry = {
            "method": self.command,
            "target": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_length": len(body),
            "in_flight": in_flight,
        }
        with self.server.log_lock:
            with open(self.server.log_path, "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def answer(self, status, body=b"", headers=()):
        # The request stops counting as in flight before its answer goes
        # out: a client that has its answer may start its next request
        # before this thread gets back to decrementing.
        self.leave_flight()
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

    def canned(self, key):
        for c in self.server.scenario:
            if c.get("method", self.command) != self.command:
                continue
            wanted = c.get("key")
            if (wanted is None) != (key is None) or (wanted is not None and wanted.encode("utf-8") != key):
                continue
            return c
        return None

    def keys_of(self, bucket):
        folder = os.path.join(self.server.root, bucket)
        keys = []
        for name in os.listdir(folder):
            try:
                keys.append(bytes.fromhex(name))
            except ValueError:
                continue
        return sorted(keys)

    def page_size(self, query):
        size = int(query.get("max-keys", "1000"))
        if self.server.page_size:
            size = min(size, self.server.page_size)
        return size

    def list_objects(self, bucket, query):
        prefix = query.get("prefix", "").encode("utf-8")
        delimiter = query.get("delimiter", "").encode("utf-8")
        after = bytes.fromhex(query["continuation-token"]) if "continuation-token" in query else None
        entries = []  # (sort key, kind, value)
        seen_prefixes = set()
        for key in self.keys_of(bucket):
            if not key.startswith(prefix):
                continue
            rest = key[len(prefix):]
            if delimiter and delimiter in rest:
                common = prefix + rest[: rest.index(delimiter) + len(delimiter)]
                if common not in seen_prefixes:
                    seen_prefixes.add(common)
                    entries.append((common, "prefix", common))
            else:
                entries.append((key, "key", key))
        entries.sort()
        if after is not None:
            entries = [e for e in entries if e[0] > after]
        size = self.page_size(query)
        page, more = entries[:size], len(entries) > size
        root = ET.Element("ListBucketResult", xmlns="http://s3.amazonaws.com/doc/2006-03-01/")
        ET.SubElement(root, "Name").text = bucket
        ET.SubElement(root, "Prefix").text = prefix.decode("utf-8", "replace")
        ET.SubElement(root, "KeyCount").text = str(len(page))
        ET.SubElement(root, "MaxKeys").text = str(size)
        ET.SubElement(root, "IsTruncated").text = "true" if more else "false"
        if more:
            ET.SubElement(root, "NextContinuationToken").text = page[-1][0].hex()
        for _, kind, value in page:
            if kind == "key":
                path = self.object_path(bucket, value)
                c = ET.SubElement(root, "Contents")
                ET.SubElement(c, "Key").text = value.decode("utf-8", "replace")
                ET.SubElement(c, "LastModified").text = "2026-12-17T08:30:00.000Z"
                ET.SubElement(c, "ETag").text = '"0"'
                ET.SubElement(c, "Size").text = str(os.path.getsize(path))
                ET.SubElement(c, "StorageClass").text = "STANDARD"
        for _, kind, value in page:
            if kind == "prefix":
                c = ET.SubElement(root, "CommonPrefixes")
                ET.SubElement(c, "Prefix").text = value.decode("utf-8", "replace")
        return b'<?xml version="1.0" encoding="UTF-8"?>\n' + ET.tostring(root, encoding="utf-8", xml_declaration=False)

    def list_uploads(self, bucket, query):
        prefix = query.get("prefix", "")
        uploads = sorted(
            (u["key"], u["upload_id"], u.get("initiated"))
            for u in self.server.uploads
            if u["bucket"] == bucket and u["key"].startswith(prefix)
        )
        if "key-marker" in query:
            marker = (query["key-marker"], query.get("upload-id-marker", ""))
            uploads = [u for u in uploads if (u[0], u[1]) > marker]
        size = self.page_size(query)
        page, more = uploads[:size], len(uploads) > size
        root = ET.Element("ListMultipartUploadsResult")
        ET.SubElement(root, "Bucket").text = bucket
        ET.SubElement(root, "IsTruncated").text = "true" if more else "false"
        if more:
            ET.SubElement(root, "NextKeyMarker").text = page[-1][0]
            ET.SubElement(root, "NextUploadIdMarker").text = page[-1][1]
        for key, upload_id, initiated in page:
            u = ET.SubElement(root, "Upload")
            ET.SubElement(u, "Key").text = key
            ET.SubElement(u, "UploadId").text = upload_id
            if initiated:
                ET.SubElement(u, "Initiated").text = initiated
        return ET.tostring(root, encoding="utf-8", xml_declaration=True)

    def list_parts(self, bucket, key, query):
        upload = next(
            (u for u in self.server.uploads
             if u["bucket"] == bucket and u["key"].encode("utf-8") == key and u["upload_id"] == query["uploadId"]),
            None,
        )
        if upload is None:
            return 404, error_xml("NoSuchUpload", "The specified upload does not exist.")
        parts = sorted(upload.get("parts", []), key=lambda p: p["number"])
        marker = int(query.get("part-number-marker", "0") or "0")
        parts = [p for p in parts if p["number"] > marker]
        size = self.page_size({"max-keys": query.get("max-parts", "1000")})
        page, more = parts[:size], len(parts) > size
        root = ET.Element("ListPartsResult")
        ET.SubElement(root, "Bucket").text = bucket
        ET.SubElement(root, "Key").text = key.decode("utf-8", "replace")
        ET.SubElement(root, "UploadId").text = upload["upload_id"]
        ET.SubElement(root, "PartNumberMarker").text = str(marker)
        ET.SubElement(root, "IsTruncated").text = "true" if more else "false"
        if more:
            ET.SubElement(root, "NextPartNumberMarker").text = str(page[-1]["number"])
        for p in page:
            e = ET.SubElement(root, "Part")
            ET.SubElement(e, "PartNumber").text = str(p["number"])
            ET.SubElement(e, "LastModified").text = p["last_modified"]
            ET.SubElement(e, "ETag").text = '"0"'
            ET.SubElement(e, "Size").text = str(p["size"])
        return 200, ET.tostring(root, encoding="utf-8", xml_declaration=True)

    def read_object(self, path):
        # The object goes out straight from its file (sendfile): reading a
        # large object into memory for every request cost the server fresh
        # pages for each byte, and set the pace of every download from it.
        with open(path, "rb") as f:
            size = os.fstat(f.fileno()).st_size
            headers = [
                ("Content-Type", "application/octet-stream"),
                ("Last-Modified", email.utils.format_datetime(self.server.last_modified, usegmt=True)),
            ]
            wanted = re.fullmatch(r"bytes=(\d+)-(\d*)", self.headers.get("Range", ""))
            if wanted:
                first = int(wanted.group(1))
                last = int(wanted.group(2)) if wanted.group(2) else size - 1
                last = min(last, size - 1)
                headers.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
                return self.answer_file(206, f, first, max(0, last - first + 1), headers)
            return self.answer_file(200, f, 0, size, headers)

    def answer_file(self, status, f, first, count, headers):
        """answer() for `count` bytes of the open file `f` from `first`."""
        self.leave_flight()
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(count))
        self.end_headers()
        if count == 0 or self.command == "HEAD":
            return
        self.wfile.flush()
        sent = 0
        while sent < count:
            n = os.sendfile(self.connection.fileno(), f.fileno(), first + sent, count - sent)
            if n == 0:
                break
            sent += n

    def handle_request(self):
        # Requests being answered at once, this one included (with
        # --delay-ms each is held that long, so clients that overlap show).
        with self.server.log_lock:
            self.server.in_flight += 1
            in_flight = self.server.in_flight
        self.counted = True
        try:
            body = self.read_body()
            self.record(body, in_flight)
            if self.server.delay:
                time.sleep(self.server.delay)
            return self.answer_request(body)
        finally:
            self.leave_flight()

    def leave_flight(self):
        if getattr(self, "counted", False):
            self.counted = False
            with self.server.log_lock:
                self.server.in_flight -= 1

    def answer_request(self, body):
        refused = self.check_signature(body)
        if refused:
            return self.answer(*refused)
        bucket, key = self.locate()
        canned = self.canned(key)
        if canned:
            return self.answer(
                canned.get("status", 200),
                bytes.fromhex(canned["body_hex"]) if "body_hex" in canned else canned.get("body", "").encode("utf-8"),
                headers_of(canned.get("headers", [])),
            )
        folder = os.path.join(self.server.root, bucket)
        if not bucket or bucket in (".", "..") or "/" in bucket or not os.path.isdir(folder):
            return self.answer(404, error_xml("NoSuchBucket", "The specified bucket does not exist",
                                              "<BucketName>%s</BucketName>" % escape(bucket)))
        if key is None:
            query = dict(parse_qsl(urlsplit(self.path).query, keep_blank_values=True))
            if self.command == "GET" and "uploads" in query:
                return self.answer(200, self.list_uploads(bucket, query))
            if self.command == "GET" and query.get("list-type") == "2":
                return self.answer(200, self.list_objects(bucket, query))
            return self.answer(501, error_xml("NotImplemented", "This bucket operation is not served"))
        query = dict(parse_qsl(urlsplit(self.path).query, keep_blank_values=True))
        if self.command == "GET" and "uploadId" in query:
            return self.answer(*self.list_parts(bucket, key, query))
        path = self.object_path(bucket, key)
        if self.command == "PUT":
            with open(path, "wb") as f:
                f.write(body)
            return self.answer(200, headers=[("ETag", '"%s"' % s3_sigv4.payload_hash(body)[:32])])
        if self.command == "GET":
            if not os.path.exists(path):
                return self.answer(404, error_xml("NoSuchKey", "The specified key does not exist."))
            return self.read_object(path)
        return self.answer(405, error_xml("MethodNotAllowed", "The method is not allowed"))

    do_GET = handle_request
    do_PUT = handle_request


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that stops a download mid-way closes its connection;
        # that is part of the tests, not a fault of the server.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--access-key", required=True)
    parser.add_argument("--secret-key-file", required=True)
    parser.add_argument("--region", default="us-east-1")
    parser.add_argument("--log", required=True)
    parser.add_argument("--page-size", type=int, default=0)
    parser.add_argument("--uploads", default="[]")
    parser.add_argument("--scenario", default="[]")
    parser.add_argument("--delay-ms", type=int, default=0)
    # "now": the time the server starts, for tests of what counts as recent.
    parser.add_argument("--last-modified", default="2026-12-17T08:30:00+01:00")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.root = args.root
    server.access_key = args.access_key
    # Read from a file so the secret never shows in a process listing.
    with open(args.secret_key_file, "r", encoding="utf-8") as f:
        server.secret_key = f.read()
    server.region = args.region
    server.page_size = args.page_size
    server.uploads = json.loads(args.uploads)
    server.scenario = json.loads(args.scenario)
    if args.last_modified == "now":
        server.last_modified = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    else:
        server.last_modified = datetime.datetime.fromisoformat(args.last_modified).astimezone(datetime.timezone.utc)
    server.log_path = args.log
    server.log_lock = threading.Lock()
    server.in_flight = 0
    server.delay = args.delay_ms / 1000.0
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
