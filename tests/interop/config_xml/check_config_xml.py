"""Validates the configuration XML our writer produces with xmllint against
libs/zvd/data/ZovConfig.xsd: a configuration holding every block kind with
non-default values, an empty one, one with awkward texts, and one whose
block kinds take turns (a wrapper per run of one kind)."""

import os
import pathlib
import subprocess
import sys
import tempfile

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
source = pathlib.Path(os.environ["HALDORA_SOURCE_DIR"])
sample = build / "tests" / "interop" / "config_xml" / "config_xml_sample"
xsd = source / "libs" / "zvd" / "data" / "ZovConfig.xsd"

with tempfile.TemporaryDirectory() as tmp:
    out = pathlib.Path(tmp)
    subprocess.run([str(sample), str(xsd), str(out)], check=True)
    files = sorted(out.glob("*.xml"))
    if len(files) < 4:
        sys.exit(f"expected at least 4 documents, got {len(files)}")
    failed = False
    for f in files:
        data = f.read_bytes()
        if not data.startswith(b"\xef\xbb\xbf<?xml"):
            print(f"{f.name}: no byte-order mark and declaration")
            failed = True
        r = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(f)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            print(f"{f.name}: does not validate\n{r.stderr}")
            failed = True
    # A document that breaks the schema must be refused, so a pass above
    # means something.
    bad = out / "bad.xml.txt"
    bad.write_bytes(files[0].read_bytes().replace(b"<VERSION-TYPE>", b"<VERSION-TYP>", 1)
                    .replace(b"</VERSION-TYPE>", b"</VERSION-TYP>", 1))
    r = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(bad)],
                       capture_output=True, text=True)
    if r.returncode == 0:
        print("a document with a wrong element name validated")
        failed = True
    sys.exit(1 if failed else 0)
