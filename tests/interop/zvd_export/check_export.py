"""Exports a sample log to MF4 (plain and compressed) and CSV with the export
driver, walks both MF4 files with the independent MF4 checker, decodes every
signal channel from its raw records and conversion, and checks that each
CSV column holds exactly the same (time, value) samples.

The example log (with its database) is exported and compared the same way,
as a plain and a compressed (DZ) file.

Every MF4 file must hold only blocks its header reaches, give each channel
the unit of its CSV column (for the example: the unit its DBC signal has),
and carry the start time as the UTC instant plus the zone's offsets at it,
so that it reads back as the local time the log's name and the CSV show.
All of it runs once under TZ=Europe/Berlin and once under TZ=UTC, and once
more in Berlin for a copy of the example log named with a summer date
(daylight-saving time).

Usage: check_export.py <path to zvd_export_sample> <example log> <example DBC>
"""
import csv
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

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
    if ctype == 4:  # value to value with interpolation: end values held beyond the table
        xs, ys = vals[0::2], vals[1::2]

        def table(x):
            if x <= xs[0]:
                return ys[0]
            if x >= xs[-1]:
                return ys[-1]
            k = next(i for i in range(1, len(xs)) if x <= xs[i])
            return ys[k - 1] + (ys[k] - ys[k - 1]) * (x - xs[k - 1]) / (xs[k] - xs[k - 1])
        return table
    raise CheckError(f"conversion type {ctype} not expected here")


def load(path):
    """The file, walked from its header; every block in it must be reached."""
    with open(path, "rb") as f:
        mf = Mf4(f.read())
    mf.check_every_block_reached()
    return mf


def mf4_series(mf):
    """(series, units): the decoded samples and the unit of every signal
    channel, by channel name."""
    series = {}
    units = {}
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
            need(master["unit"] == "s", f"{g['name']}: time unit {master['unit']!r}")
            to_seconds = conversion(mf, master["cc"])
            for ch in g["chans"]:
                if ch["type"] == 2 or ch["dtype"] == 10 or ch["bits"] == 0:
                    continue
                conv = conversion(mf, ch["cc"])
                name = ch["name"].split(".")[-1]
                s = [(to_seconds(raw_value(r, master)), conv(raw_value(r, ch))) for r in g["records"]]
                need(name not in series, f"channel {name} twice")
                series[name] = s
                units[name] = ch["unit"] or ""
    return series, units


def csv_series(path):
    """(series, units, creation time text) of a CSV export."""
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
    units = {n.split(" [SA ")[0]: u for n, u in zip(names, rows[4][1:])}
    need(rows[0][0].startswith("Creation Time : "), f"CSV first line {rows[0]!r}")
    return series, units, rows[0][0][len("Creation Time : "):]


def dbc_units(path):
    """The unit of every signal of a DBC file."""
    out = {}
    with open(path, encoding="latin-1") as f:
        for line in f:
            m = re.match(r'\s*SG_\s+(\w+)\s*(?:\w+\s*)?:.*?"([^"]*)"', line)
            if m:
                out[m.group(1)] = m.group(2)
    return out


def check_units(name, got, want):
    for channel, unit in want.items():
        need(channel in got, f"{name}: no channel {channel}")
        need(got[channel] == unit, f"{name}/{channel}: unit {got[channel]!r}, expected {unit!r}")


def check_start(name, mf, log, zone, creation):
    """The header's UTC start plus its offsets is the local start in the
    log's name, the offsets are the zone's at that instant, and the CSV's
    creation time shows the same minute."""
    m = re.search(r"_(\d{8})_(\d{6})\.zvd$", log)
    local = datetime.strptime(m.group(1) + m.group(2), "%Y%m%d%H%M%S")
    start_ns, tz, dst, flags = mf.header_time()
    aware = local.replace(tzinfo=ZoneInfo(zone))
    want_dst = aware.dst() // timedelta(minutes=1)
    want_tz = aware.utcoffset() // timedelta(minutes=1) - want_dst
    need(flags & 2, f"{name}: time-zone offsets not marked valid (flags {flags})")
    need(start_ns == int(aware.timestamp()) * 1_000_000_000,
         f"{name}: start {start_ns} ns, expected {aware.isoformat()}")
    need((tz, dst) == (want_tz, want_dst), f"{name}: offsets {tz}/{dst} min, {zone} has {want_tz}/{want_dst}")
    shown = datetime(1970, 1, 1) + timedelta(microseconds=start_ns // 1000, minutes=tz + dst)
    need(shown == local, f"{name}: header reads as {shown}, the log started {local}")
    need(shown.strftime("%d/%m/%y %H:%M") == creation, f"{name}: header {shown}, CSV creation time {creation}")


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


def run(sample, folder, log, dbc, zone):
    """Exports the generated log and `log` under TZ=`zone` and checks every
    file; gives a line per checked file."""
    os.makedirs(folder)
    env = dict(os.environ, TZ=zone)
    subprocess.run([sample, folder, log, dbc], check=True, env=env)
    lines = []
    want, units, creation = csv_series(os.path.join(folder, "values.csv"))
    need(set(want) == {"ADC 1", "Speed", "RPM", "Gear"}, f"CSV columns {sorted(want)}")
    generated = os.path.join(folder, "Trip_1234567_20251216_162000.zvd")
    for name in ("plain.mf4", "compressed.mf4"):
        mf = load(os.path.join(folder, name))
        series, mf_units = mf4_series(mf)
        compare(name, series, want, 3000)
        check_units(name, mf_units, units)
        check_start(name, mf, generated, zone, creation)
        lines.append(f"{name}: {len(want)} channels equal to the CSV export")

    example, units, creation = csv_series(os.path.join(folder, "example.csv"))
    need(len(example) == 8, f"example CSV columns {sorted(example)}")
    need(all(len(s) > 0 for s in example.values()), "an example column without samples")
    from_dbc = {n: dbc_units(dbc)[n] for n in units}
    need(units == from_dbc, f"example CSV units {units}, DBC units {from_dbc}")
    for name in ("example.mf4", "example_dz.mf4"):
        mf = load(os.path.join(folder, name))
        series, mf_units = mf4_series(mf)
        compare(name, series, example)
        check_units(name, mf_units, from_dbc)
        check_start(name, mf, log, zone, creation)
        lines.append(f"{name}: {len(example)} channels equal to the CSV export, with the DBC's units "
                     f"({', '.join(f'{n} [{u}]' for n, u in sorted(from_dbc.items()))})")
    return lines


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    sample, log, dbc = sys.argv[1:]
    with tempfile.TemporaryDirectory() as tmp:
        # A copy of the example log started on a summer day (its name holds
        # its start time).
        summer = os.path.join(tmp, re.sub(r"_\d{8}_", "_20240705_", os.path.basename(log)))
        shutil.copyfile(log, summer)
        # Gear with a value table whose texts are all numbers: a numeric
        # table that the CSV extrapolates along its end segments (the sample
        # runs through gears 1 to 6, outside the table's 5 to 8). A reader
        # that holds the table's end values must still see the same values.
        table_dbc = os.path.join(tmp, "sample_table.dbc")
        with open(dbc, encoding="utf-8") as f:
            text = f.read()
        with open(table_dbc, "w", encoding="utf-8") as f:
            f.write(text + '\nVAL_ 512 Gear 5 "1" 6 "2" 7 "3" 8 "4" ;\n')
        dbc = table_dbc
        runs = (("Europe/Berlin", "Europe/Berlin", log), ("UTC", "UTC", log),
                ("Europe/Berlin, summer", "Europe/Berlin", summer))
        for k, (label, zone, example) in enumerate(runs):
            try:
                lines = run(sample, os.path.join(tmp, f"run{k}"), example, dbc, zone)
            except CheckError as e:
                print(f"TZ={label}: {e}")
                return 1
            for line in lines:
                print(f"TZ={label}: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
