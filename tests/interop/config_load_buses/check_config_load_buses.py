"""Configuration XML written here by hand, element by element, from the
element names and their order in the shipped schema (ZovConfig.xsd): CAN
buses with hardware range filters, identifier and J1939 receive messages, a
message that feeds a DM1 block, log-all messages and a downsampled copy on
partition 3, a database message with signals, LIN frames and schedule slots
on LIN buses 0, 1 and 2. xmllint must accept every document against the
schema, and our load must give what this script works out from the rules of
the configuration format: filters, log entries, downsampling, the rebuilt
database, LIN frames and schedule tables. Two documents whose downsampled
copy goes to partition 0 or 4 must be refused with the partition named."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
source = pathlib.Path(os.environ["HALDORA_SOURCE_DIR"])
loader = build / "tests" / "interop" / "config_load_buses" / "config_load_buses"
xsd = source / "libs" / "zvd" / "data" / "ZovConfig.xsd"

XS = "{http://www.w3.org/2001/XMLSchema}"
NS = "http://www.fenwyr.com/xml/Kolven"
ET.register_namespace("", NS)
schema = ET.parse(xsd).getroot()


def sequence_of(type_name):
    """The element names of a block type, in schema order, with the row
    element names of each list wrapper."""
    node = schema.find(f"{XS}complexType[@name='{type_name}']")
    assert node is not None, type_name
    out = {}
    for element in node.find(f"{XS}sequence").findall(f"{XS}element"):
        rows = element.find(f"{XS}complexType/{XS}sequence/{XS}element")
        members = []
        if rows is not None:
            inner = rows.find(f"{XS}complexType/{XS}sequence")
            if inner is not None:
                members = [e.get("name") for e in inner.findall(f"{XS}element")]
        out[element.get("name")] = (rows.get("name") if rows is not None else None, members)
    return out


def q(name):
    return f"{{{NS}}}{name}"


class Config:
    """A KOLVENCONFIG document; each block goes into its own list wrapper so
    that the stored order is the order of the calls."""

    def __init__(self):
        self.root = ET.Element(q("KOLVENCONFIG"))
        ET.SubElement(self.root, q("VERSION-TYPE")).text = "1.0.1"
        config = ET.SubElement(self.root, q("CONFIG"), UID="0")
        self.fill(config, "CONFIG", {"GUID": "01234567-89ab-cdef-0123-456789abcdef", "Name": "Buses"})
        self.blocks = ET.SubElement(self.root, q("BLOCKS"))

    def fill(self, element, type_name, props):
        order = sequence_of(type_name)
        unknown = set(props) - set(order)
        assert not unknown, f"{type_name} has no {unknown}"
        for name in order:
            if name not in props:
                continue
            value = props[name]
            child = ET.SubElement(element, q(name))
            row_name, members = order[name]
            if row_name is None:
                child.text = str(value)
                continue
            for row in value:  # a list of dicts, one per row
                row_element = ET.SubElement(child, q(row_name))
                for member in members:
                    if member in row:
                        ET.SubElement(row_element, q(member)).text = str(row[member])

    def add(self, kind, uid, **props):
        wrapper = ET.SubElement(self.blocks, q(kind + "_LIST"))
        block = ET.SubElement(wrapper, q(kind), UID=str(uid))
        self.fill(block, kind, props)

    def write(self, path):
        ET.ElementTree(self.root).write(path, encoding="utf-8", xml_declaration=True)


ALL = 0xFFFFFFFF
HW_ROWS = [  # ID1, ID2, Accept, FilterType (0 range, 2 single), Extended
    (0x100, ALL, 1, 0, 0),
    (0x900, ALL, 0, 0, 0),
    (0x100, ALL, 1, 0, 1),
    (0x555, 0x666, 1, 2, 0),
]


def configuration(partition):
    c = Config()
    c.add("CANINTERFACE", 2, PhysicalNumber=0, FilterCount=len(HW_ROWS),
          HW_FILTER_LIST=[{"ID1": a, "ID2": b, "Accept": "true" if acc else "false", "FilterType": t,
                           "Extended": "true" if ext else "false"} for a, b, acc, t, ext in HW_ROWS])
    c.add("CANINTERFACE", 3, PhysicalNumber=1)
    c.add("CANINTERFACE", 4, PhysicalNumber=2)
    c.add("SDINTERFACE", 5, PartitionID=0)
    c.add("SDINTERFACE", 6, PartitionID=partition)
    # The receive-all companion of the hardware filters: no log-all entry.
    c.add("CANMESSAGE", 10, InterfaceUID=2, MessageIdentStart=0, MessageIdentEnd=ALL, Name="Log All HW Filters")
    c.add("CANMESSAGE", 11, InterfaceUID=3, MessageIdentStart=0x200, MessageIdentEnd=0x2FF, Name="rx a")
    c.add("CANMESSAGE", 12, InterfaceUID=3, MessageIdentStart=0x300, MessageIdentEnd=0x300, Name="rx b")
    c.add("CANMESSAGE", 13, InterfaceUID=3, MessageIdentStart=0xF004, MessageIdentEnd=0xF004, IsExtended="true",
          isJ1939="true", J1939Source=0x17, J1939Destination=0xFF, Name="pgn")
    c.add("CANMESSAGE", 14, InterfaceUID=3, MessageIdentStart=0xFECA, MessageIdentEnd=0xFECA, IsExtended="true",
          isJ1939="true", Name="dm1 source")
    c.add("J1939DM", 15, InputUID=14)
    c.add("CANMESSAGE", 16, InterfaceUID=3, MessageIdentStart=0, MessageIdentEnd=ALL, Name="Log All")
    c.add("CANMESSAGE", 17, InterfaceUID=4, MessageIdentStart=0, MessageIdentEnd=ALL, Name="Log All")
    c.add("CANMESSAGE", 18, InterfaceUID=4, MessageIdentStart=0, MessageIdentEnd=ALL, Name="Log All", Downsampling=5)
    c.add("SDMESSAGE", 19, InterfaceUID=6, InputMessageUID=18)
    c.add("CANMESSAGE", 20, InterfaceUID=3, MessageIdentStart=0x123, MessageIdentEnd=0x123, DLC=8, Name="Engine")
    c.add("CANSIGNAL", 21, MessageUID=20, StartBit=0, BitCount=16, Endian=1, ParA=0.25, ParB=0, SignalType=0,
          Name="Rpm")
    c.add("CANSIGNAL", 22, MessageUID=20, StartBit=31, BitCount=8, Endian=0, ParA=1, ParB=-40, SignalType=1,
          Name="Temp")
    c.add("LININTERFACE", 30, PhysicalNumber=0, MasterMode=1)
    c.add("LININTERFACE", 31, PhysicalNumber=1)
    c.add("LININTERFACE", 32, PhysicalNumber=2)
    c.add("LINMESSAGE", 40, InterfaceID=30, MessageIdentStart=0, MessageIdentEnd=64, DLC=8, Name="Log All")
    c.add("LINMESSAGE", 41, InterfaceID=30, MessageIdentStart=0x10, MessageIdentEnd=0x10, Respond=1, DLC=3,
          DefaultHex="010203", Delay=10, Name="Door")
    c.add("LINMESSAGE", 42, InterfaceID=30, MessageIdentStart=0x10, MessageIdentEnd=0x10, DLC=1, Name="Door again")
    for uid, position, ident in ((43, 3, 0x21), (44, 1, 0x22), (45, 2, 0x23)):
        c.add("LINMESSAGE", uid, InterfaceID=30, MessageIdentStart=ident, MessageIdentEnd=ident, DLC=2, Delay=position * 5,
              ScheduleTablePosition=position, Name=f"S{position}")
    c.add("LINMESSAGE", 46, InterfaceID=31, MessageIdentStart=0x30, MessageIdentEnd=0x30, DLC=4, Delay=7,
          ScheduleTablePosition=1, Name="B1")
    c.add("LINMESSAGE", 47, InterfaceID=32, MessageIdentStart=0x31, MessageIdentEnd=0x31, DLC=1,
          ScheduleTablePosition=1, Name="C1")
    c.add("LINMESSAGE", 48, InterfaceID=32, MessageIdentStart=0x05, MessageIdentEnd=0x05, DLC=1, DefaultHex="ff",
          Name="Seat")
    return c


def hw_filter(number, row):
    """A hardware filter row as the format defines it."""
    start, end, accept, kind, extended = row
    to = start
    if kind == 0:
        to = end
        if end == ALL:
            to = 0x1FFFFFFF if extended else max(start, 0x7FF)
    return {"number": number, "from": start, "to": to, "enabled": 1, "accept": accept, "reject": 1 - accept,
            "extended": extended}


def id_filter(number, start, end):
    return {"number": number, "from": start, "to": end, "enabled": 1, "accept": 1, "reject": 0, "extended": 0}


def lin_frame(start, dlc, data, name, delay=0, respond=0):
    return {"start": start, "end": start, "dlc": dlc, "data": data, "name": name, "delay": delay,
            "respond": respond, "input_uid": 0}


def bus(entries, log_all=0, hw=0, filters=(), j1939=()):
    return {"entries": entries, "log_all": log_all, "hw_filters": hw, "filters": list(filters), "j1939": list(j1939)}


def slot(frame, ident, dlc, delay):
    return {"frame": frame, "id": ident, "dlc": dlc, "delay": delay}


expected = {
    "can": {
        "0": bus([18], hw=1, filters=[hw_filter(i, row) for i, row in enumerate(HW_ROWS)]),
        "1": bus([0, 18, 19], log_all=1, filters=[id_filter(0, 0x200, 0x2FF), id_filter(1, 0x300, 0x300)],
                 j1939=[{"pgn": 0xF004, "source": 0x17, "destination": 0xFF, "enabled": 1}]),
        "2": bus([0], log_all=1),
        "3": bus([]),
    },
    "lin": {
        "0": {"entries": [29, 30], "log_all": 1, "frames": [lin_frame(0x10, 3, [1, 2, 3], "Door", 10, 1)]},
        "1": {"entries": [30], "log_all": 0, "frames": []},
        "2": {"entries": [30], "log_all": 0, "frames": [lin_frame(0x05, 1, [0xFF], "Seat")]},
    },
    "databases": [{"name": "Fleet", "file": "Fleet.vsf", "messages": [
        {"name": "Engine", "id": 0x123, "type": 0, "dlc": 8, "signals": [
            {"name": "Rpm", "start": 0, "bits": 16, "intel": True, "type": 0, "factor": 0.25, "offset": 0.0},
            {"name": "Temp", "start": 31, "bits": 8, "intel": False, "type": 1, "factor": 1.0, "offset": -40.0}]}]}],
    "downsampling": 1,
    "delays": [0, 0, 5],
    "downsampled_buses": [0, 0, 1, 0],
    "table1": {"name": "Table1", "slots": [slot("S1", 0x22, 2, 5), slot("S2", 0x23, 2, 10), slot("S3", 0x21, 2, 15)]},
    "table2": {"name": "Table2", "slots": [slot("B1", 0x30, 4, 7)]},
}

failed = []
with tempfile.TemporaryDirectory() as tmp:
    tmp = pathlib.Path(tmp)
    for partition, want in ((3, expected), (0, {"error": "partition 0 has no SD interface"}),
                            (4, {"error": "partition 4 has no SD interface"})):
        path = tmp / f"partition{partition}.xml"
        configuration(partition).write(path)
        lint = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(path)], capture_output=True, text=True)
        if lint.returncode != 0:
            failed.append(f"partition {partition}: xmllint: {lint.stderr.strip()}")
            continue
        got = json.loads(subprocess.run([str(loader), str(xsd), str(path)], check=True, capture_output=True,
                                        text=True).stdout)
        if "lin" in got:
            # LIN buses the document does not name stay as the project made them.
            got["lin"] = {k: v for k, v in got["lin"].items() if k in want.get("lin", {})}
        for key in sorted(set(want) | set(got)):
            if got.get(key) != want.get(key):
                failed.append(f"partition {partition}: {key}: got {json.dumps(got.get(key))}, "
                              f"want {json.dumps(want.get(key))}")

if failed:
    print("\n".join(failed))
    sys.exit(1)
print("3 hand-written configurations pass xmllint and load as the format says")
