"""Reads every CSV flavour our writers produce with pandas and compares the
columns and values with the samples the writer was given (truth.txt)."""

import math
import os
import subprocess
import sys
import tempfile
from collections import defaultdict
from datetime import datetime, timedelta, timezone

import pandas as pd

CHANNELS = ["Speed", "Temp", "Flag", "Pressure"]
UNITS = ["km/h", "\u00b0C", "", "Pa"]
START = datetime(2026, 12, 16, 11, 57, 29)
UTC_OFFSET = timedelta(hours=1)  # the writer runs with TZ=CET-1

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def close(a, b, rel):
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return a == b or abs(a - b) <= rel * max(abs(a), abs(b))


def read_truth(folder):
    rows = defaultdict(dict)  # time -> channel -> value
    with open(os.path.join(folder, "truth.txt")) as f:
        for line in f:
            c, t, v = line.split()
            rows[float.fromhex(t)][int(c)] = float.fromhex(v)
    return dict(sorted(rows.items()))


def check_table(name, frame, truth, times, rel):
    check(list(frame.columns) == ["Time"] + CHANNELS, f"{name}: columns {list(frame.columns)}")
    check(len(frame) == len(truth), f"{name}: {len(frame)} rows, want {len(truth)}")
    for (t, values), (_, row) in zip(truth.items(), frame.iterrows()):
        check(times(t, row["Time"]), f"{name}: time {row['Time']!r} for {t}")
        for c, ch in enumerate(CHANNELS):
            want = values.get(c, float("nan"))
            got = float(row[ch])
            check(close(got, want, rel), f"{name}: {ch} at {t}: {got!r}, want {want!r}")


def relative_time(t, text):
    return abs(float(text) - t) <= 5e-6


def absolute_time(fmt, resolution):
    def match(t, text):
        got = datetime.strptime(str(text), fmt)
        return abs((got - (START + timedelta(seconds=t))).total_seconds()) <= resolution
    return match


def main():
    writer = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        env = dict(os.environ, TZ="CET-1")
        subprocess.run([writer, folder], check=True, env=env)
        truth = read_truth(folder)
        path = lambda n: os.path.join(folder, n)

        # Varimo: names on line 2, units on line 5, values from line 6.
        frame = pd.read_csv(path("varimo.csv"), skiprows=[0, 2, 3, 4], skipinitialspace=True, dtype={"Time": str},
                            float_precision="round_trip")
        check_table("varimo", frame, truth, relative_time, 0.0)
        units = pd.read_csv(path("varimo.csv"), skiprows=4, nrows=0, keep_default_na=False)
        check([u if not u.startswith("Unnamed") else "" for u in units.columns] == ["sec"] + UNITS,
              f"varimo units {list(units.columns)}")
        frame = pd.read_csv(path("varimo_full.csv"), skiprows=[0, 2, 3, 4], skipinitialspace=True, dtype={"Time": str},
                            float_precision="round_trip")
        check_table("varimo full date-time", frame, truth, absolute_time("%d/%m/%Y %H:%M:%S.%f", 1e-5), 0.0)

        # Regional: names on line 2, units on line 3; our separators.
        frame = pd.read_csv(path("regional_semicolon.csv"), sep=";", decimal=",", skiprows=[0, 2], dtype={"Time": str},
                            float_precision="round_trip")
        check_table("regional ; ,", frame, truth, lambda t, s: relative_time(t, s.replace(",", ".")), 1e-14)
        frame = pd.read_csv(path("regional_tab_full.csv"), sep="\t", skiprows=[0, 2], dtype={"Time": str},
                            float_precision="round_trip")
        check_table("regional tab full date-time", frame, truth, absolute_time("%Y-%m-%d %H:%M:%S.%f", 1e-3), 1e-14)

        # InfluxDB annotated CSV: one line per value, UTC times.
        frame = pd.read_csv(path("influx.csv"), skiprows=1, float_precision="round_trip")
        check(list(frame.columns) == ["device", "signal", "measurement", "time"], f"influx columns {list(frame.columns)}")
        want = [(t, CHANNELS[c], v) for t, values in truth.items() for c, v in sorted(values.items())]
        check(len(frame) == len(want), f"influx: {len(frame)} lines, want {len(want)}")
        for (t, ch, v), (_, row) in zip(want, frame.iterrows()):
            check(row["device"] == "bench run", f"influx device {row['device']!r}")
            check(row["signal"] == ch, f"influx signal {row['signal']!r}, want {ch}")
            check(close(float(row["measurement"]), v, 1e-14), f"influx {ch} at {t}: {row['measurement']}, want {v}")
            got = pd.to_datetime(row["time"], utc=True).to_pydatetime()
            expect = (START + timedelta(seconds=t) - UTC_OFFSET).replace(tzinfo=timezone.utc)
            check(abs((got - expect).total_seconds()) <= 1e-3, f"influx time {row['time']} for {t}")

    if failures:
        print("\n".join(failures[:40]))
        print(f"{len(failures)} mismatches")
        return 1
    print("pandas read every flavour back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
