#!/usr/bin/python3
"""Debian's InfluxDB 1.x server on the loopback interface, for tests.

Started by a test (through testkit's ServerProcess) with a temporary folder:
writes a configuration that keeps meta, data and wal in that folder, serves
HTTP on 127.0.0.1 at a port the system picked, turns reporting and every
other listener off, starts `influxd run -config`, waits until /ping answers
and prints the HTTP port as its first line. SIGTERM stops the server.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import time
import urllib.request


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--influxd", default="/usr/bin/influxd")
    args = parser.parse_args()

    http_port = free_port()
    rpc_port = free_port()
    d = os.path.abspath(args.dir)
    config = f"""reporting-disabled = true
bind-address = "127.0.0.1:{rpc_port}"
[meta]
  dir = "{d}/meta"
[data]
  dir = "{d}/data"
  wal-dir = "{d}/wal"
  query-log-enabled = false
[monitor]
  store-enabled = false
[http]
  enabled = true
  bind-address = "127.0.0.1:{http_port}"
  auth-enabled = false
  log-enabled = false
[logging]
  level = "error"
[continuous_queries]
  enabled = false
"""
    path = os.path.join(d, "influxdb.conf")
    with open(path, "w", encoding="utf-8") as f:
        f.write(config)

    log = open(os.path.join(d, "influxd.log"), "wb")
    child = subprocess.Popen([args.influxd, "run", "-config", path], stdout=log, stderr=log)

    def stop(*_):
        child.terminate()
        try:
            child.wait(timeout=5)
        except subprocess.TimeoutExpired:
            child.kill()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)

    deadline = time.monotonic() + 20
    while True:
        if child.poll() is not None:
            sys.stderr.write("influxd ended early\n")
            sys.exit(1)
        try:
            urllib.request.urlopen(f"http://127.0.0.1:{http_port}/ping", timeout=1)
            break
        except Exception:
            if time.monotonic() > deadline:
                stop()
            time.sleep(0.05)

    print(http_port, flush=True)
    child.wait()


if __name__ == "__main__":
    main()
