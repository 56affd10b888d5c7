#!/usr/bin/python3
"""Independent check of the MF4 files our writer produces.

Written from the ASAM MDF 4.1 block layout, with the standard library only:
it walks the block tree from the identification and header blocks, checks
every block's identifier, length and links, inflates DZ blocks, checks data
lists, checks that every block laid in the file is reached from the header
(no stray blocks), and reads back the records of every channel group with
the units of their channels. The CAN_DataFrame records must equal what the
sample writer says it wrote.

Usage: check_mdf4.py <path to mdf4_write_sample>
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

KNOWN = {
    "HD", "MD", "TX", "FH", "CH", "AT", "EV", "DG", "CG", "SI", "CN", "CC", "CA",
    "DT", "SR", "RD", "SD", "DL", "DZ", "HL", "DV", "DI", "RV", "RI", "LD",
}

# Fixed data size after the links, per block type (MDF 4.1). None: variable.
FIXED = {"HD": 32, "FH": 16, "DG": 8, "CG": 32, "SI": 8, "CN": 72, "HL": 8}
LINKS = {"HD": 6, "FH": 2, "DG": 4, "CG": 6, "SI": 3, "CN": 8, "HL": 1, "DZ": 0, "DT": 0, "TX": 0, "MD": 0}

# Allowed target types per link slot.
TEXT = {"TX", "MD"}
SLOTS = {
    "HD": [{"DG"}, {"FH"}, {"CH"}, {"AT"}, {"EV"}, TEXT],
    "FH": [{"FH"}, {"MD"}],
    "DG": [{"DG"}, {"CG"}, {"DT", "DZ", "DL", "HL", "LD"}, TEXT],
    "CG": [{"CG"}, {"CN"}, {"TX"}, {"SI"}, {"SR"}, TEXT],
    "CN": [{"CN"}, {"CN", "CA"}, {"TX"}, {"SI"}, {"CC"}, {"SD", "DZ", "DL", "CG"}, TEXT, TEXT],
    "CC": [{"TX"}, TEXT, TEXT, {"CC"}],
    "SI": [{"TX"}, {"TX"}, TEXT],
    "HL": [{"DL"}],
    "DL": [{"DL"}],  # further slots: data blocks
}


class CheckError(Exception):
    pass


def need(cond, what):
    if not cond:
        raise CheckError(what)


class Block:
    def __init__(self, data, pos):
        need(pos % 8 == 0, f"block at {pos} is not 8-aligned")
        need(pos + 24 <= len(data), f"block header at {pos} outside the file")
        ident, reserved, length, nlinks = struct.unpack_from("<4sIQQ", data, pos)
        need(ident[:2] == b"##", f"block at {pos}: identifier {ident!r}")
        self.type = ident[2:].decode("ascii")
        need(self.type in KNOWN, f"block at {pos}: unknown type {self.type}")
        need(reserved == 0, f"{self.type} at {pos}: reserved bytes not zero")
        need(length >= 24 + 8 * nlinks, f"{self.type} at {pos}: length {length} below its links")
        need(pos + length <= len(data), f"{self.type} at {pos}: length {length} runs past the end")
        self.pos = pos
        self.length = length
        self.links = list(struct.unpack_from(f"<{nlinks}Q", data, pos + 24))
        self.body = data[pos + 24 + 8 * nlinks: pos + length]


class Mf4:
    def __init__(self, data):
        self.data = data
        self.blocks = {}
        self.check_id_block()
        self.hd = self.block(64, {"HD"})

    def check_id_block(self):
        d = self.data
        need(len(d) >= 64, "file shorter than the identification block")
        need(d[0:8] == b"MDF     ", f"file identifier {d[0:8]!r}")
        need(d[8:16] == b"4.11    ", f"format identifier {d[8:16]!r}")
        need(d[24:28] == b"\0\0\0\0", "identification block reserved bytes")
        (version,) = struct.unpack_from("<H", d, 28)
        need(version == 411, f"version number {version}")
        need(d[30:64] == bytes(34), "identification block tail not zero")

    def block(self, pos, allowed):
        need(pos != 0, "nil link followed")
        b = self.blocks.get(pos)
        if b is None:
            b = Block(self.data, pos)
            self.blocks[pos] = b
            self.check_block(b)
        need(b.type in allowed, f"link to {b.type} at {pos}, expected one of {sorted(allowed)}")
        return b

    def check_block(self, b):
        t = b.type
        if t in LINKS:
            need(len(b.links) == LINKS[t], f"{t} at {b.pos}: {len(b.links)} links")
        if t in FIXED:
            need(len(b.body) == FIXED[t], f"{t} at {b.pos}: data size {len(b.body)}")
        if t in ("TX", "MD"):
            need(len(b.body) >= 1 and b.body[-1] == 0, f"{t} at {b.pos}: text not zero-terminated")
        if t == "CC":
            need(len(b.body) >= 24, f"CC at {b.pos}: short")
            _, _, _, refs, nvals = struct.unpack_from("<BBHHH", b.body, 0)
            need(len(b.links) == 4 + refs, f"CC at {b.pos}: {len(b.links)} links, {refs} references")
            need(len(b.body) == 24 + 8 * nvals, f"CC at {b.pos}: {nvals} values in {len(b.body)} bytes")
        if t == "DZ":
            need(len(b.body) >= 24, f"DZ at {b.pos}: short")
            org, zip_type, _, _, org_len, z_len = struct.unpack_from("<2sBBIQQ", b.body, 0)
            need(org == b"DT", f"DZ at {b.pos}: original type {org!r}")
            need(zip_type == 0, f"DZ at {b.pos}: zip type {zip_type}")
            need(len(b.body) == 24 + z_len, f"DZ at {b.pos}: compressed length {z_len}")
            raw = zlib.decompress(b.body[24:])
            need(len(raw) == org_len, f"DZ at {b.pos}: inflated {len(raw)} bytes, header says {org_len}")
            b.inflated = raw
        if t == "DL":
            flags, _, _, _, count = struct.unpack_from("<B3BI", b.body, 0)
            need(len(b.links) == 1 + count, f"DL at {b.pos}: {count} blocks, {len(b.links)} links")
            size = 8 + (8 if flags & 1 else 8 * count) + 8 * count * (bin(flags & 0xE).count("1"))
            need(len(b.body) == size, f"DL at {b.pos}: data size {len(b.body)}, expected {size}")
            b.count = count
            b.offsets = None if flags & 1 else list(struct.unpack_from(f"<{count}Q", b.body, 8))
        # Every link is nil or a valid block of an allowed type.
        slots = SLOTS.get(t)
        for i, link in enumerate(b.links):
            if link == 0:
                continue
            if t == "DL" and i >= 1:
                self.block(link, {"DT", "DZ"})
            elif slots is not None and i < len(slots):
                self.block(link, slots[i])
            else:
                self.block(link, KNOWN)

    def check_every_block_reached(self):
        """The blocks lie end to end from offset 64, each at the 8-aligned
        offset after the one before; every one of them must have been
        reached from the header by following links."""
        self.walk_tree()
        pos = 64
        laid = []
        while pos < len(self.data):
            ident = self.data[pos:pos + 4]
            need(ident[:2] == b"##", f"no block at {pos} ({ident!r})")
            (length,) = struct.unpack_from("<Q", self.data, pos + 8)
            need(length >= 24 and pos + length <= len(self.data), f"block at {pos}: length {length}")
            laid.append(pos)
            pos = (pos + length + 7) // 8 * 8
        stray = [f"{self.data[p + 2:p + 4].decode('ascii', 'replace')} at {p}" for p in laid if p not in self.blocks]
        need(not stray, f"{len(stray)} blocks reached by no link: {', '.join(stray[:8])}")
        return len(laid)

    def walk_tree(self):
        """Follows every link from the header (check_block follows the links
        of each block it reads)."""
        self.block(64, {"HD"})
        for b in list(self.blocks.values()):
            for link in b.links:
                if link:
                    self.block(link, KNOWN)

    def header_time(self):
        """(start in ns since 1970 UTC, time-zone offset in minutes,
        daylight-saving offset in minutes, time flags) of the header."""
        return struct.unpack_from("<QhhB", self.hd.body, 0)

    def chain(self, first, allowed):
        seen = set()
        out = []
        while first:
            need(first not in seen, f"cycle in a chain at {first}")
            seen.add(first)
            b = self.block(first, allowed)
            out.append(b)
            first = b.links[0]
        return out

    def text(self, pos):
        if pos == 0:
            return None
        b = self.block(pos, TEXT)
        return b.body.split(b"\0", 1)[0].decode("utf-8")

    def data_of(self, dg):
        link = dg.links[2]
        if link == 0:
            return b""
        b = self.block(link, {"DT", "DZ", "DL", "HL"})
        if b.type == "HL":
            need(len(b.body) == 8, "HL data size")
            b = self.block(b.links[0], {"DL"})
        if b.type in ("DT", "DZ"):
            return self.block_bytes(b)
        out = bytearray()
        for dl in self.chain(b.pos, {"DL"}):
            for k, pos in enumerate(dl.links[1:]):
                need(pos != 0, f"DL at {dl.pos}: nil data link")
                if dl.offsets is not None:
                    need(dl.offsets[k] == len(out), f"DL at {dl.pos}: offset {dl.offsets[k]}, data so far {len(out)}")
                out += self.block_bytes(self.block(pos, {"DT", "DZ"}))
        return bytes(out)

    def block_bytes(self, b):
        return b.inflated if b.type == "DZ" else b.body


def channels(mf, first):
    """The channels of a group with their names, composition members included."""
    out = []
    for cn in mf.chain(first, {"CN"}):
        (ctype, sync, dtype, bit_off, byte_off, bits, flags) = struct.unpack_from("<BBBBIII", cn.body, 0)
        out.append({"name": mf.text(cn.links[2]), "type": ctype, "dtype": dtype, "bit": bit_off,
                    "byte": byte_off, "bits": bits, "cc": cn.links[4], "flags": flags,
                    "unit": mf.text(cn.links[6])})
        if cn.links[1]:
            out += channels(mf, cn.links[1])
    return out


def read_value(rec, ch):
    start = ch["byte"]
    nbytes = (ch["bit"] + ch["bits"] + 7) // 8
    raw = int.from_bytes(rec[start:start + nbytes], "little")
    return (raw >> ch["bit"]) & ((1 << ch["bits"]) - 1)


def check_file(path, expected_path, compatible=True):
    with open(path, "rb") as f:
        mf = Mf4(f.read())
    nblocks = mf.check_every_block_reached()
    hd = mf.hd
    need(len(hd.body) == 32, "HD data size")
    start_ns, tz, dst, tflags = mf.header_time()
    need(start_ns == 1_700_000_000_000 * 1_000_000, f"start time {start_ns}")
    # The sample writer gives no zone: the offsets must not claim to be valid.
    need((tz, dst, tflags & 2) == (0, 0, 0), f"time zone {tz}, daylight saving {dst}, flags {tflags}")
    need(hd.links[1] != 0, "HD without file history")
    fh = mf.block(hd.links[1], {"FH"})
    need("<FHcomment>" in mf.text(fh.links[1]), "file history comment")

    groups = {}
    for dg in mf.chain(hd.links[0], {"DG"}):
        rid_size = dg.body[0]
        need(rid_size in (0, 1, 2, 4, 8), f"record-id size {rid_size}")
        cgs = {}
        for cg in mf.chain(dg.links[1], {"CG"}):
            rid, cycles, flags, sep, _, data_bytes, inval = struct.unpack_from("<QQHHIII", cg.body, 0)
            name = mf.text(cg.links[2])
            chans = channels(mf, cg.links[1])
            masters = [c for c in chans if c["type"] == 2]
            need(len(masters) == 1, f"{name}: {len(masters)} master channels")
            for c in chans:
                end = c["byte"] + (c["bit"] + c["bits"] + 7) // 8
                need(c["bit"] < 8, f"{name}/{c['name']}: bit offset {c['bit']}")
                need(end <= data_bytes, f"{name}/{c['name']}: ends at byte {end}, record has {data_bytes}")
            cgs[rid] = {"name": name, "cycles": cycles, "size": data_bytes + inval, "chans": chans, "records": []}
        need(rid_size > 0 or len(cgs) == 1, "several channel groups without record ids")
        data = mf.data_of(dg)
        pos = 0
        while pos < len(data):
            if rid_size:
                rid = int.from_bytes(data[pos:pos + rid_size], "little")
                pos += rid_size
            else:
                rid = next(iter(cgs))
            need(rid in cgs, f"record id {rid} has no channel group")
            g = cgs[rid]
            need(pos + g["size"] <= len(data), f"{g['name']}: record cut at the end of the data")
            g["records"].append(data[pos:pos + g["size"]])
            pos += g["size"]
        for g in cgs.values():
            need(len(g["records"]) == g["cycles"], f"{g['name']}: {len(g['records'])} records, cycle count {g['cycles']}")
            need(g["name"] not in groups, f"group {g['name']} twice")
            groups[g["name"]] = g

    can = groups.get("CAN_DataFrame")
    need(can is not None, "no CAN_DataFrame group")
    by_name = {c["name"]: c for c in can["chans"]}
    master = [c for c in can["chans"] if c["type"] == 2][0]
    cc = mf.block(master["cc"], {"CC"})
    ctype = cc.body[0]
    a0, a1 = struct.unpack_from("<dd", cc.body, 24)
    need(ctype == 1 and a0 == 0.0 and abs(a1 - 1e-5) < 1e-18, f"time conversion {ctype} {a0} {a1}")
    data_ch = by_name["CAN_DataFrame.DataBytes"]
    need(data_ch["dtype"] == 10 and data_ch["bits"] == 512, "DataBytes channel")

    got = []
    for rec in can["records"]:
        flags = sum(read_value(rec, by_name["CAN_DataFrame." + n]) << i
                    for i, n in enumerate(["IDE", "SRR", "EDL", "BRS", "Dir"]))
        db = rec[data_ch["byte"]:data_ch["byte"] + 64]
        got.append(f"{read_value(rec, master)} {read_value(rec, by_name['CAN_DataFrame.BusChannel'])} "
                   f"{read_value(rec, by_name['CAN_DataFrame.DLC'])} {read_value(rec, by_name['CAN_DataFrame.DataLength'])} "
                   f"{read_value(rec, by_name['CAN_DataFrame.ID']):x} {flags} {db.hex()}")
    with open(expected_path) as f:
        want = f.read().splitlines()
    need(len(got) == len(want), f"{len(got)} CAN frames read, {len(want)} written")
    for k, (g, w) in enumerate(zip(got, want)):
        need(g == w, f"CAN frame {k}: read {g}, written {w}")

    errors = groups.get("CAN_ErrorFrame")
    need(errors is not None and errors["cycles"] == 30, "CAN_ErrorFrame records")
    level = groups.get("Level")
    need(level is not None and level["cycles"] == 150, "Level records")
    # Units: the master's seconds (the compatible layout names them), the
    # signals' own units, none where a signal has none.
    seconds = "s" if compatible else None
    units = {"CAN_DataFrame": {"Timestamp": seconds, "CAN_DataFrame.ID": None},
             "Level": {"Timestamp": seconds, "Level": None},
             "Speed": {"Speed": "km/h"}, "CAN1.EngineData": {"Rpm": "rpm"}}
    for group, want in units.items():
        if group not in groups:
            continue
        got = {c["name"]: c["unit"] for c in groups[group]["chans"]}
        for name, unit in want.items():
            need(got.get(name, "missing") == unit, f"{group}/{name}: unit {got.get(name, 'missing')!r}, expected {unit!r}")
    # Groups that received nothing are pruned from the compatible layout.
    return sorted(groups), nblocks


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.argv[1], tmp], check=True)
        for name in ("plain.mf4", "compressed.mf4", "record_ids.mf4"):
            path = os.path.join(tmp, name)
            try:
                names, nblocks = check_file(path, path + ".expected", name != "record_ids.mf4")
            except CheckError as e:
                print(f"{name}: {e}")
                return 1
            if name == "record_ids.mf4":
                expected = {"CAN_DataFrame", "CAN_ErrorFrame", "LIN_Frame", "LIN_ChecksumError",
                            "LIN_TransmissionError", "CAN_RemoteFrame", "Speed", "Level", "CAN1.EngineData"}
            else:
                expected = {"CAN_DataFrame", "CAN_ErrorFrame", "Level"}
            if set(names) != expected:
                print(f"{name}: groups {names}")
                return 1
            print(f"{name}: ok ({nblocks} blocks, groups {', '.join(names)})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
