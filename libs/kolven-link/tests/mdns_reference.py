#!/usr/bin/python3
"""Independent DNS messages for the multicast-DNS querier, built and read with
dnspython.

Usage:
  mdns_reference.py answer     prints, as hex, a response with compressed
                               names: PTR, SRV, TXT (items with and without
                               values) and two A records
  mdns_reference.py read HEX   parses a query and prints "name type" per
                               question
"""
import sys

import dns.message
import dns.rdataclass
import dns.rdatatype
import dns.rrset


def answer():
    m = dns.message.Message(id=0)
    m.flags = 0x8400
    inst = "Zoz\\ 1234._dezudivav-cmd._tcp.local."
    m.answer.append(dns.rrset.from_text("_dezudivav-cmd._tcp.local.", 4500, "IN", "PTR", inst))
    m.additional.append(dns.rrset.from_text(inst, 120, "IN", "SRV", "0 0 5053 zoz-1234.local."))
    m.additional.append(dns.rrset.from_text(inst, 4500, "IN", "TXT", '"role=cmd" "model=X" "flag" "empty="'))
    m.additional.append(dns.rrset.from_text("zoz-1234.local.", 120, "IN", "A", "169.254.1.7", "10.0.0.9"))
    m.additional.append(dns.rrset.from_text("zoz-1234.local.", 120, "IN", "AAAA", "fe80::1"))
    print(m.to_wire().hex())


def read(text):
    m = dns.message.from_wire(bytes.fromhex(text))
    for q in m.question:
        print(q.name.to_text(), dns.rdatatype.to_text(q.rdtype), dns.rdataclass.to_text(q.rdclass))


if __name__ == "__main__":
    if sys.argv[1] == "answer":
        answer()
    else:
        read(sys.argv[2])
