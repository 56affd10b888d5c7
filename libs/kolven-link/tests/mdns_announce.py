#!/usr/bin/python3
"""Announces one logger command service with python-zeroconf on one IPv4
address (127.0.0.1 unless given; run inside a network namespace of its own),
then waits to be ended; it ends itself after at most the given number of
seconds. TXT items given as KEY=VALUE replace the default ones.

Usage: mdns_announce.py SECONDS [ADDRESS [KEY=VALUE ...]]
"""
import socket
import sys
import time

from zeroconf import IPVersion, ServiceInfo, Zeroconf

address = sys.argv[2] if len(sys.argv) > 2 else "127.0.0.1"
properties = {"role": "cmd", "model": "X", "flag": None}
if len(sys.argv) > 3:
    properties = dict(item.split("=", 1) for item in sys.argv[3:])

zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
info = ServiceInfo(
    "_dezudivav-cmd._tcp.local.",
    "Zoz 4242._dezudivav-cmd._tcp.local.",
    addresses=[socket.inet_aton(address)],
    port=5053,
    properties=properties,
    server="zoz-4242.local.",
)
zc.register_service(info)
print("announced", flush=True)
time.sleep(float(sys.argv[1]))
zc.unregister_service(info)
zc.close()
