"""The module XML of an A2L connection's setup, read by independent tools:
xmllint must accept it, and ElementTree must find the connection's CAN
identifiers and one XCP polling item per A2L item with its scaling."""

import os
import pathlib
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "a2l_setup" / "a2l_setup_sample"
NS = "{http://www.fenwyr.com/xml/ZezAridad}"

failed = []


def check(cond, what):
    if not cond:
        failed.append(what)


with tempfile.TemporaryDirectory() as tmp:
    out = pathlib.Path(tmp)
    subprocess.run([str(sample), str(out)], check=True)
    f = out / "setup.xml"
    r = subprocess.run(["xmllint", "--noout", str(f)], capture_output=True, text=True)
    check(r.returncode == 0, f"xmllint refused it: {r.stderr}")
    root = ET.parse(f).getroot()
    check(root.find(f"{NS}CONFIG/{NS}CAN_BUS").text == "1", "CAN_BUS")
    xcp = root.find(f"{NS}CONFIG_CCPXCP")
    check(int(xcp.find(f"{NS}CRO").text) == 0x200, "CRO")
    check(int(xcp.find(f"{NS}DTO").text) == 0x201, "DTO")
    items = root.findall(f"{NS}POLLING_ITEM_LIST/{NS}POLLING_ITEM")
    names = [i.find(f"{NS}NAME").text for i in items]
    check(names == ["Speed", "Temp", "Flow", "Gain"], f"items {names}")
    by_name = {i.find(f"{NS}NAME").text: i for i in items}
    speed = by_name.get("Speed")
    if speed is not None:
        # raw = (2 p + 10) / 4 read back as p = 2 raw - 5
        check(float(speed.find(f"{NS}FACTOR").text) == 2.0, "Speed FACTOR")
        check(float(speed.find(f"{NS}OFFSET").text) == -5.0, "Speed OFFSET")
        check(speed.find(f"{NS}START_BIT").text == "4", "Speed START_BIT")
        check(speed.find(f"{NS}BIT_COUNT").text == "8", "Speed BIT_COUNT")
        check(speed.find(f"{NS}SERVICE").text == "XCP", "Speed SERVICE")
    temp = by_name.get("Temp")
    if temp is not None:
        check(temp.find(f"{NS}DATA_TYPE").text == "SIGNED", "Temp DATA_TYPE")
        check(float(temp.find(f"{NS}FACTOR").text) == 0.5, "Temp FACTOR")
    flow = by_name.get("Flow")
    if flow is not None:
        check(flow.find(f"{NS}DATA_TYPE").text == "IEEEFLOAT", "Flow DATA_TYPE")

if failed:
    print("\n".join(failed))
    sys.exit(1)
print("ok")
