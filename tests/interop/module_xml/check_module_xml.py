"""Module XML our writer produces, read by independent tools: xmllint must
accept every document, and Python's ElementTree must find the module
namespace, the elements in their fixed order and the values we wrote."""

import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "module_xml" / "module_xml_sample"
NS = "{http://www.fenwyr.com/xml/ZezAridad}"

CONFIG_ORDER = ["CAN_BUS", "GUID", "NAME", "VERSION", "ADDRESS_SIZE", "DATA_SIZE", "DYNAMIC_IDENT_START",
                "DYNAMIC_SIGNAL", "MODULE_IDENT", "TESTER_IDENT", "IS_EXTENDED", "IS_CANFD"]
ROOT_ORDER = ["CONFIG", "CONFIG_ITEM_LIST", "CONFIG_CCPXCP", "PERIODIC_ITEM_LIST", "POLLING_ITEM_LIST"]
SIGNAL_ORDER = ["BIT_COUNT", "DATA_TYPE", "ENDIAN", "FACTOR", "MAXIMUM", "MINIMUM", "NAME", "OFFSET",
                "SERVICE_IDENT", "START_BIT", "UNITS", "MODE"]

failed = []


def check(cond, what):
    if not cond:
        failed.append(what)


def local(children):
    names = []
    for c in children:
        check(c.tag.startswith(NS), f"{c.tag} is not in the module namespace")
        names.append(c.tag[len(NS):])
    return names


def in_order(names, order):
    positions = [order.index(n) for n in names if n in order]
    return positions == sorted(positions) and all(n in order for n in names)


with tempfile.TemporaryDirectory() as tmp:
    out = pathlib.Path(tmp)
    subprocess.run([str(sample), str(out)], check=True)
    for name in ["empty.xml", "items.xml", "awkward.xml"]:
        f = out / name
        data = f.read_bytes()
        check(data.startswith(b'<?xml version="1.0"?>\r\n<ZEZARIDAD '), f"{name}: declaration and root")
        check(not data.endswith(b"\n"), f"{name}: a final line end")
        r = subprocess.run(["xmllint", "--noout", str(f)], capture_output=True, text=True)
        check(r.returncode == 0, f"{name}: xmllint refused it: {r.stderr}")
        root = ET.fromstring(data)
        check(root.tag == NS + "ZEZARIDAD", f"{name}: root is {root.tag}")
        check(local(root) == ROOT_ORDER, f"{name}: sections {local(root)}")
        check(in_order(local(root.find(NS + "CONFIG")), CONFIG_ORDER), f"{name}: CONFIG order")

    root = ET.parse(out / "items.xml").getroot()
    item = root.find(f"{NS}PERIODIC_ITEM_LIST/{NS}PERIODIC_ITEM")
    check(local(item)[:len(SIGNAL_ORDER) - 1] == [n for n in SIGNAL_ORDER if n != "UNITS"],
          f"signal order {local(item)}")
    check(float(item.find(NS + "FACTOR").text) == 1 / 3, "FACTOR does not read back as 1/3")
    check(item.find(NS + "MAXIMUM").text == "1E+20", "MAXIMUM")
    check(item.find(NS + "MINIMUM").text == "INF", "MINIMUM")
    polling = local(root.find(f"{NS}POLLING_ITEM_LIST/{NS}POLLING_ITEM"))
    check(polling[-8:] == ["DELAY", "ORDER", "SERVICE", "TX_IDENT", "RX_IDENT", "UDS_SERVICE_ID", "SHORT_UPLOAD",
                           "CHANNEL_NAME"], f"polling order {polling}")
    check(root.find(f"{NS}CONFIG_ITEM_LIST/{NS}CONFIG_ITEM/{NS}DATA").text == "1003", "DATA")

    root = ET.parse(out / "awkward.xml").getroot()
    # ElementTree normalises CR LF to LF like every XML reader.
    check(root.find(f"{NS}CONFIG/{NS}NAME").text == "a <&> \"b\" 'c' \t tab \n \u00c4 \u20ac",
          "NAME with markup characters")
    guid = root.find(f"{NS}CONFIG/{NS}GUID")
    check(guid is not None and not guid.text, "empty GUID")

if failed:
    print("\n".join(failed))
    sys.exit(1)
