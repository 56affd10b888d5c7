#!/usr/bin/python3
"""Independent reference for the report's date, clock and size texts.

Usage: report_reference.py <kind> <value>...; prints one line per value.

  clock N      Unix seconds N as "%Y-%m-%d %H:%M:%S" in UTC
  local N      the local wall-clock time at Unix seconds N (the TZ of the
               environment), counted as if it were UTC seconds
  size N       N with "," every three digits
  ymd N        N read as yyyyMMdd, as "%Y-%m-%d", or "-" when not a date
  unixdate N   the UTC date of Unix seconds N as "%Y-%m-%d"
  ole D        the date 1899-12-30 plus int(D) days as "%Y-%m-%d"
"""
import calendar
import datetime
import sys

UTC = datetime.timezone.utc


def one(kind, value):
    if kind == "clock":
        return datetime.datetime.fromtimestamp(int(value), UTC).strftime("%Y-%m-%d %H:%M:%S")
    if kind == "local":
        local = datetime.datetime.fromtimestamp(int(value))
        return str(calendar.timegm(local.timetuple()))
    if kind == "size":
        return format(int(value), ",")
    if kind == "ymd":
        n = int(value)
        try:
            return datetime.date(n // 10000, (n // 100) % 100, n % 100).strftime("%Y-%m-%d")
        except ValueError:
            return "-"
    if kind == "unixdate":
        return datetime.datetime.fromtimestamp(int(value), UTC).strftime("%Y-%m-%d")
    if kind == "ole":
        return (datetime.date(1899, 12, 30) + datetime.timedelta(days=int(float(value)))).strftime("%Y-%m-%d")
    raise SystemExit("unknown kind " + kind)


def main():
    kind = sys.argv[1]
    for value in sys.argv[2:]:
        print(one(kind, value))


main()
