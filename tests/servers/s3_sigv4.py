#!/usr/bin/python3
"""Signature Version 4 of an S3 request, as botocore computes it.

The reference for our signer: botocore's S3SigV4Auth with the clock pinned to
the request's x-amz-date, payload signing on, and only the three headers we
sign given (host, x-amz-content-sha256, x-amz-date; botocore sets the last
two itself).

Used by s3_server.py on every request, and run on its own by the tests with a
JSON file of cases; it prints one JSON list with an answer per case:

  {"method": "GET", "scheme": "http", "authority": "bucket.localhost:9000",
   "path": "/a b/c~" (unencoded), "params": [["prefix", "a/b"], ...] (unencoded),
   "body_hex": "", "amz_date": "20130524T000000Z",
   "access_key": "...", "secret_key": "...", "region": "us-east-1"}
      -> the Authorization value (botocore derives the Host value from the
         authority and encodes the parameters itself)
  {"quote": "<hex bytes>"}
      -> [urllib's quote with safe "-._~", the same with "/" safe too]
  {"sha256_of_file": "/path"}
      -> hashlib's SHA-256 of the file, in hexadecimal
"""

import datetime
import hashlib
import json
import sys
import threading
from urllib.parse import quote

from botocore import auth as botocore_auth
from botocore.awsrequest import AWSRequest
from botocore.credentials import Credentials

_clock_lock = threading.Lock()


class _PinnedClock:
    """Stands in for the datetime module inside botocore.auth."""

    def __init__(self, when):
        outer = self

        class _DateTime(datetime.datetime):
            @classmethod
            def utcnow(cls):
                return outer.when

        self.when = when
        self.datetime = _DateTime


def payload_hash(body):
    return hashlib.sha256(body).hexdigest()


def authorization(method, url, headers, body, amz_date, access_key, secret_key, region, params=None):
    """The Authorization value botocore gives the request signed at amz_date."""
    when = datetime.datetime.strptime(amz_date, "%Y%m%dT%H%M%SZ")
    request = AWSRequest(method=method, url=url, headers=dict(headers), data=body)
    if params is not None:
        request.params = params
    signer = botocore_auth.S3SigV4Auth(Credentials(access_key, secret_key), "s3", region)
    with _clock_lock:
        saved = botocore_auth.datetime
        botocore_auth.datetime = _PinnedClock(when)
        try:
            signer.add_auth(request)
        finally:
            botocore_auth.datetime = saved
    return request.headers["Authorization"]


def main():
    with open(sys.argv[1], "r", encoding="utf-8") as f:
        cases = json.load(f)
    out = []
    for c in cases:
        if "sha256_of_file" in c:
            with open(c["sha256_of_file"], "rb") as f:
                out.append(hashlib.sha256(f.read()).hexdigest())
            continue
        if "quote" in c:
            raw = bytes.fromhex(c["quote"])
            out.append([quote(raw, safe="-._~"), quote(raw, safe="-._~/")])
            continue
        # The path is given unencoded and encoded here as S3 clients do.
        url = "%s://%s%s" % (c["scheme"], c["authority"], quote(c["path"].encode("utf-8"), safe="/~"))
        out.append(
            authorization(
                c["method"],
                url,
                {},
                bytes.fromhex(c.get("body_hex", "")),
                c["amz_date"],
                c["access_key"],
                c["secret_key"],
                c["region"],
                [tuple(p) for p in c.get("params", [])],
            )
        )
    print(json.dumps(out))


if __name__ == "__main__":
    main()
