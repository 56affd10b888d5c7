"""Exports a sample log to MF4 (plain and compressed) and CSV with the export
driver, walks both MF4 files with the independent MF4 checker, decodes every
signal channel from its raw records and conversion, and checks that each
CSV column holds exactly the same (time, value) samples.

The example log (with its database) is exported and compared the same way.

Usage: check_export.py <path to zvd_export_sample> <example log> <example DBC>
"""
import csv
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mdf4"))
from check_mdf4 import CheckError, Mf4, channels, need  # noqa: E402


def raw_value(rec, ch):
    start = ch["byte"]
    nbytes = (ch["bit"] + ch["bits"] + 7) // 8
    chunk = rec[start:start + nbytes]
    dtype = ch["dtype"]
    if dtype in (4, 5) and ch["bit"] == 0 and ch["bits"] in (32, 64):
        fmt = ("<" if dtype == 4 else ">") + ("f" if ch["bits"] == 32 else "d")
        return struct.unpack(fmt, chunk)[0]
    raw = int.from_bytes(chunk, "little" if dtype in (0, 2) else "big")
    raw = (raw >> ch["bit"]) & ((1 << ch["bits"]) - 1)
    if dtype in (2, 3) and raw >> (ch["bits"] - 1):
        raw -= 1 << ch["bits"]
    return raw


def conversion(mf, link):
    if link == 0:
        return lambda x: x
    cc = mf.block(link, {"CC"})
    ctype = cc.body[0]
    (nvals,) = struct.unpack_from("<H", cc.body, 6)
    vals = struct.unpack_from(f"<{nvals}d", cc.body, 24)
    if ctype == 0:
        return lambda x: x
    if ctype == 1:
        return lambda x: vals[0] + vals[1] * x
    if ctype == 2:  # rational
        a, b, c, d, e, f = vals
        return lambda x: (a * x * x + b * x + c) / (d * x * x + e * x + f)
    raise CheckError(f"conversion type {ctype} not expected here")


def mf4_series(path):
    with open(path, "rb") as f:
        mf = Mf4(f.read())
    series = {}
    for dg in mf.chain(mf.hd.links[0], {"DG"}):
        rid_size = dg.body[0]
        groups = {}
        for cg in mf.chain(dg.links[1], {"CG"}):
            rid, cycles, flags, sep, _, data_bytes, inval = struct.unpack_from("<QQHHIII", cg.body, 0)
            groups[rid] = {"name": mf.text(cg.links[2]), "size": data_bytes + inval, "cycles": cycles,
                           "chans": channels(mf, cg.links[1]), "records": []}
        data = mf.data_of(dg)
        pos = 0
        while pos < len(data):
            rid = int.from_bytes(data[pos:pos + rid_size], "little") if rid_size else next(iter(groups))
            pos += rid_size
            g = groups[rid]
            g["records"].append(data[pos:pos + g["size"]])
            pos += g["size"]
        for g in groups.values():
            need(len(g["records"]) == g["cycles"], f"{g['name']}: cycle count")
            if g["name"].startswith(("CAN_", "LIN_")):
                continue
            master = [c for c in g["chans"] if c["type"] == 2][0]
            to_seconds = conversion(mf, master["cc"])
            for ch in g["chans"]:
                if ch["type"] == 2 or ch["dtype"] == 10 or ch["bits"] == 0:
                    continue
                conv = conversion(mf, ch["cc"])
                name = ch["name"].split(".")[-1]
                s = [(to_seconds(raw_value(r, master)), conv(raw_value(r, ch))) for r in g["records"]]
                need(name not in series, f"channel {name} twice")
                series[name] = s
    return series


def csv_series(path):
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    names = rows[1][1:]
    series = {n: [] for n in names}
    for row in rows[5:]:
        t = float(row[0])
        for n, v in zip(names, row[1:]):
            v = v.strip()
            if v:
                series[n].append((t, float(v)))
    return series


def compare(name, got, want, count=None):
    for col, samples in want.items():
        base = col.split(" [SA ")[0]
        need(base in got, f"{name}: no channel {base}")
        g = got[base]
        need(len(g) == len(samples) and (count is None or len(g) == count),
             f"{name}/{col}: {len(g)} samples, CSV {len(samples)}")
        for k, ((t1, v1), (t2, v2)) in enumerate(zip(g, samples)):
            need(abs(round(t1, 5) - t2) < 1e-9, f"{name}/{col}[{k}]: time {t1} vs {t2}")
            need(same(v1, v2), f"{name}/{col}[{k}]: value {v1!r} vs {v2!r}")


def same(a, b):
    return a == b or abs(a - b) <= 1e-12 * max(1.0, abs(a), abs(b))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.argv[1], tmp, sys.argv[2], sys.argv[3]], check=True)
        want = csv_series(os.path.join(tmp, "values.csv"))
        need(set(want) == {"ADC 1", "Speed", "RPM", "Gear"}, f"CSV columns {sorted(want)}")
        for name in ("plain.mf4", "compressed.mf4"):
            try:
                compare(name, mf4_series(os.path.join(tmp, name)), want, 3000)
            except CheckError as e:
                print(f"{name}: {e}")
                return 1
            print(f"{name}: {len(want)} channels equal to the CSV export")
        example = csv_series(os.path.join(tmp, "example.csv"))
        try:
            need(len(example) == 8, f"example CSV columns {sorted(example)}")
            need(all(len(s) > 0 for s in example.values()), "an example column without samples")
            compare("example.mf4", mf4_series(os.path.join(tmp, "example.mf4")), example)
        except CheckError as e:
            print(f"example: {e}")
            return 1
        print(f"example.mf4: {len(example)} channels equal to the CSV export ({', '.join(sorted(example))})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
