"""Reads the Parquet files our encoder writes with a reader of its own,
written from the public Parquet format description (file layout, Thrift
compact protocol, PLAIN encoding, Snappy framing) and the Python standard
library only, then compares schema, row groups and every value."""

import math
import os
import struct
import subprocess
import sys
import tempfile

# --- Thrift compact protocol ------------------------------------------------

STOP, TRUE, FALSE, BYTE, I16, I32, I64, DOUBLE, BINARY, LIST, SET, MAP, STRUCT = range(13)


class Compact:
    def __init__(self, data, pos=0):
        self.data = data
        self.pos = pos

    def byte(self):
        b = self.data[self.pos]
        self.pos += 1
        return b

    def varint(self):
        shift = value = 0
        while True:
            b = self.byte()
            value |= (b & 0x7F) << shift
            shift += 7
            if not b & 0x80:
                return value

    def zigzag(self):
        v = self.varint()
        return (v >> 1) ^ -(v & 1)

    def value(self, kind):
        if kind == TRUE:
            return True
        if kind == FALSE:
            return False
        if kind == BYTE:
            return struct.unpack("b", bytes([self.byte()]))[0]
        if kind in (I16, I32, I64):
            return self.zigzag()
        if kind == DOUBLE:
            v = struct.unpack_from("<d", self.data, self.pos)[0]
            self.pos += 8
            return v
        if kind == BINARY:
            n = self.varint()
            v = bytes(self.data[self.pos:self.pos + n])
            self.pos += n
            return v
        if kind in (LIST, SET):
            h = self.byte()
            n, elem = h >> 4, h & 0x0F
            if n == 15:
                n = self.varint()
            if elem in (TRUE, FALSE):  # booleans in lists are one byte each
                return [self.byte() == 1 for _ in range(n)]
            return [self.value(elem) for _ in range(n)]
        if kind == MAP:
            n = self.varint()
            if n == 0:
                return {}
            kinds = self.byte()
            return {self.value(kinds >> 4): self.value(kinds & 0x0F) for _ in range(n)}
        if kind == STRUCT:
            return self.struct()
        raise ValueError("unknown compact type %d" % kind)

    def struct(self):
        fields = {}
        last = 0
        while True:
            h = self.byte()
            if h == STOP:
                return fields
            kind, delta = h & 0x0F, h >> 4
            fid = last + delta if delta else self.zigzag()
            last = fid
            fields[fid] = self.value(kind)


# --- Snappy (raw block format) ----------------------------------------------

def snappy_decompress(src):
    pos = 0
    shift = length = 0
    while True:
        b = src[pos]
        pos += 1
        length |= (b & 0x7F) << shift
        shift += 7
        if not b & 0x80:
            break
    out = bytearray()
    while pos < len(src):
        tag = src[pos]
        pos += 1
        kind = tag & 3
        if kind == 0:
            n = tag >> 2
            if n >= 60:
                extra = n - 59
                n = int.from_bytes(src[pos:pos + extra], "little")
                pos += extra
            n += 1
            out += src[pos:pos + n]
            pos += n
            continue
        if kind == 1:
            n = 4 + ((tag >> 2) & 7)
            offset = ((tag >> 5) << 8) | src[pos]
            pos += 1
        elif kind == 2:
            n = 1 + (tag >> 2)
            offset = int.from_bytes(src[pos:pos + 2], "little")
            pos += 2
        else:
            n = 1 + (tag >> 2)
            offset = int.from_bytes(src[pos:pos + 4], "little")
            pos += 4
        if offset == 0 or offset > len(out):
            raise ValueError("snappy copy reaches before the start")
        start = len(out) - offset
        for i in range(n):  # copies may overlap their own output
            out.append(out[start + i])
    if len(out) != length:
        raise ValueError("snappy length %d, preamble %d" % (len(out), length))
    return bytes(out)


# --- Parquet ------------------------------------------------------------------

TYPES = {2: ("<q", 8), 5: ("<d", 8)}


def read_parquet(path):
    data = open(path, "rb").read()
    assert data[:4] == b"PAR1" and data[-4:] == b"PAR1", "magic"
    meta_len = struct.unpack_from("<I", data, len(data) - 8)[0]
    reader = Compact(data, len(data) - 8 - meta_len)
    meta = reader.struct()
    assert reader.pos == len(data) - 8, "footer length"
    schema = meta[2]
    root, leaves = schema[0], schema[1:]
    assert root[5] == len(leaves)
    columns = [[] for _ in leaves]
    groups = []
    codecs = set()
    for group in meta[4]:
        groups.append(group[3])
        assert len(group[1]) == len(leaves)
        for i, chunk in enumerate(group[1]):
            cm = chunk[3]
            leaf = leaves[i]
            assert cm[1] == leaf[1], "chunk type"
            assert cm[3] == [leaf[4]], "path in schema"
            assert cm[5] == group[3], "values per chunk"
            codecs.add(cm[4])
            fmt, width = TYPES[cm[1]]
            pos, seen, total_c = cm[9], 0, 0
            while seen < cm[5]:
                r = Compact(data, pos)
                ph = r.struct()
                assert ph[1] == 0, "data page v1"
                body = data[r.pos:r.pos + ph[3]]
                total_c += r.pos - pos + ph[3]
                pos = r.pos + ph[3]
                if cm[4] == 1:
                    body = snappy_decompress(body)
                else:
                    assert cm[4] == 0, "codec"
                assert len(body) == ph[2], "uncompressed page size"
                dph = ph[5]
                assert dph[2] == 0, "PLAIN"
                count = dph[1]
                # REQUIRED columns of a flat schema carry no levels.
                assert len(body) == count * width
                columns[i].extend(struct.unpack("%d%s" % (count, fmt[1]), body))
                seen += count
            assert total_c == cm[7], "total compressed size"
    return {
        "names": [leaf[4].decode("utf-8") for leaf in leaves],
        "types": [leaf[1] for leaf in leaves],
        "repetition": [leaf[3] for leaf in leaves],
        "converted": [leaf.get(6) for leaf in leaves],
        "num_rows": meta[3],
        "groups": groups,
        "columns": columns,
        "codecs": codecs,
    }


def expected_value(r, c):
    if (r + c) % 7 == 3:
        return float("nan")
    if r == 5 and c == 0:
        return -0.0
    return (r * 1.25 - 3) * (c + 1)


def same(a, b):
    return struct.pack("<d", a) == struct.pack("<d", b) or (math.isnan(a) and math.isnan(b))


failures = []


def check(cond, what):
    if not cond:
        failures.append(what)


def check_file(folder, name, millis, channels, rows, group_rows, codec):
    got = read_parquet(os.path.join(folder, name))
    check(got["names"] == ["Time"] + channels, "%s names %r" % (name, got["names"]))
    check(got["types"] == [2 if millis else 5] + [5] * len(channels), "%s types" % name)
    check(got["repetition"] == [0] * (len(channels) + 1), "%s repetition" % name)
    check(got["converted"] == [9 if millis else None] + [None] * len(channels), "%s converted" % name)
    check(got["num_rows"] == rows, "%s rows %d" % (name, got["num_rows"]))
    want_groups = [min(group_rows, rows - s) for s in range(0, rows, group_rows)]
    check(got["groups"] == want_groups, "%s groups %r" % (name, got["groups"]))
    if rows:
        check(got["codecs"] == {codec}, "%s codec %r" % (name, got["codecs"]))
    time = got["columns"][0]
    want_time = [1797379200000 + r * 10 for r in range(rows)] if millis else [r * 0.01 for r in range(rows)]
    check(time == want_time, "%s time values" % name)
    for c in range(len(channels)):
        col = got["columns"][c + 1]
        check(len(col) == rows, "%s channel %d length" % (name, c))
        bad = [r for r in range(min(rows, len(col))) if not same(col[r], expected_value(r, c))]
        check(not bad, "%s channel %d rows %r" % (name, c, bad[:5]))


def main():
    build = os.environ.get("HALDORA_BUILD_DIR", "")
    program = os.path.join(build, "tests", "interop", "parquet", "parquet_fixture")
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([program, folder], check=True)
        check_file(folder, "double_time.parquet", False, ["Speed", "Speed_1", "Time"], 2500, 1000, 1)
        check_file(folder, "millis_time.parquet", True, ["Engine speed", "Gear"], 777, 300, 1)
        check_file(folder, "plain.parquet", False, ["Voltage"], 100, 100, 0)
        check_file(folder, "empty.parquet", True, ["A", "B"], 0, 1, 1)
        check_file(folder, "rows.parquet", True, ["Time", "Oil temperature", "Time_1"], 5000, 6553600 // 4, 1)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("parquet interop: all files read back")


if __name__ == "__main__":
    main()
