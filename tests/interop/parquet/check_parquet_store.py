"""Parquet files made by write_parquet from a small channel store, read
back by the independent reader of read_parquet.py: schema (unique column
names, types, annotations), row count and every value, rows being the
merged sample times of the channels (NaN where a channel has no sample)."""

import datetime
import math
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from read_parquet import read_parquet  # noqa: E402

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def channels():
    # The same double arithmetic as the sample program.
    return [
        {r * 0.01: r * 1.5 for r in range(1000)},
        {r * 0.02: float(-r) for r in range(500)},
        {0.005 + r * 0.01: r * 0.25 for r in range(100)},
    ]


def same(a, b):
    return struct.pack("<d", a) == struct.pack("<d", b) or (math.isnan(a) and math.isnan(b))


def check_file(path, dates):
    name = os.path.basename(path)
    got = read_parquet(path)
    chans = channels()
    times = sorted(set().union(*[c.keys() for c in chans]))
    check(got["names"] == ["Time", "Speed", "Speed_1", "Time"], "%s names %r" % (name, got["names"]))
    check(got["types"] == [2 if dates else 5, 5, 5, 5], "%s types %r" % (name, got["types"]))
    check(got["repetition"] == [0, 0, 0, 0], "%s repetition" % name)
    check(got["converted"] == [9 if dates else None, None, None, None], "%s converted" % name)
    check(got["num_rows"] == len(times), "%s rows %d, want %d" % (name, got["num_rows"], len(times)))
    check(got["groups"] == [len(times)], "%s groups %r" % (name, got["groups"]))
    check(got["codecs"] == {1}, "%s codecs %r" % (name, got["codecs"]))
    if dates:
        # Milliseconds of the local wall-clock time, taken as it is.
        base = int((datetime.datetime(2026, 12, 16) - datetime.datetime(1970, 1, 1)).total_seconds() * 1000)
        want = [base + round(t * 1000) for t in times]
    else:
        want = times
    check(got["columns"][0] == want, "%s time column" % name)
    for c, chan in enumerate(chans):
        col = got["columns"][c + 1]
        bad = [i for i, t in enumerate(times) if i >= len(col) or not same(col[i], chan.get(t, float("nan")))]
        check(not bad, "%s channel %d rows %r" % (name, c, bad[:5]))


def main():
    build = os.environ.get("HALDORA_BUILD_DIR", "")
    program = os.path.join(build, "tests", "interop", "parquet", "parquet_store_sample")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        check_file(os.path.join(folder, "store.parquet"), False)
        check_file(os.path.join(folder, "store_dates.parquet"), True)
        names = sorted(os.listdir(folder))
        check(names == ["store.parquet", "store_dates.parquet"], "files left: %r" % names)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("parquet store interop: every row of the store read back")


if __name__ == "__main__":
    main()
