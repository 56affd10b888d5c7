#!/usr/bin/python3
"""Announces one logger command service with python-zeroconf on 127.0.0.1
(run inside a network namespace of its own), then waits to be ended; it
ends itself after at most the given number of seconds.

Usage: mdns_announce.py SECONDS
"""
import socket
import sys
import time

from zeroconf import IPVersion, ServiceInfo, Zeroconf

zc = Zeroconf(interfaces=["127.0.0.1"], ip_version=IPVersion.V4Only)
info = ServiceInfo(
    "_dezudivav-cmd._tcp.local.",
    "Zoz 4242._dezudivav-cmd._tcp.local.",
    addresses=[socket.inet_aton("127.0.0.1")],
    port=5053,
    properties={"role": "cmd", "model": "X", "flag": None},
    server="zoz-4242.local.",
)
zc.register_service(info)
print("announced", flush=True)
time.sleep(float(sys.argv[1]))
zc.unregister_service(info)
zc.close()
