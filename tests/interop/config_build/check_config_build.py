"""Checks configurations built from projects with tools outside our code:
xmllint validates each XML against the shipped schema; a block walker
written from the ZVC block layout checks every header, length and checksum;
Python's uuid checks the GUID's byte order, version and variant; Python's
UTF-16 encoder checks NameSize against the name in both forms; the XML read back and the ZVC decoded must
both encode to the very bytes built. Each configuration also passes our
strict ZVC conversion unchanged, and loaded back into its project and built
again gives the same bytes and the same XML (which xmllint accepts too),
and loaded once more gives the project the first load gave;
the round-trip cases hold what they stand for, and a trigger on a missing
input is refused with its reason; scale
factors read back as numpy's float32 text gives them."""

import os
import pathlib
import struct
import subprocess
import sys
import tempfile
import uuid
import xml.etree.ElementTree as ET

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
source = pathlib.Path(os.environ["HALDORA_SOURCE_DIR"])
sample = build / "tests" / "interop" / "config_build" / "config_build_sample"
xsd = source / "libs" / "zvd" / "data" / "ZovConfig.xsd"
NS = "{http://www.fenwyr.com/xml/Kolven}"

# Versions a block type may state (0: the newest); every other type 1..47
# takes version 1 only.
VERSIONS = {1: range(2, 9), 2: range(2, 6), 3: range(4, 11), 6: range(2, 3), 13: range(2, 7),
            18: range(1, 5), 26: range(1, 4), 34: range(1, 4), 29: range(1, 6)}
for t in (4, 7, 27, 28, 43, 45):
    VERSIONS[t] = range(1, 3)
NEWEST = {t: max(r) for t, r in VERSIONS.items()}


def walk(data):
    """The blocks of a bare ZVC stream: (type, version, uid, payload)."""
    blocks = []
    offset = 0
    while offset < len(data):
        if len(data) - offset < 6:
            raise ValueError(f"incomplete header at {offset}")
        kind, version, length = struct.unpack_from("<HHH", data, offset)
        if not 1 <= kind <= 47:
            raise ValueError(f"block type {kind} at {offset}")
        if version != 0 and version not in VERSIONS.get(kind, range(1, 2)):
            raise ValueError(f"type {kind} version {version} at {offset}")
        effective = version if version != 0 else NEWEST.get(kind, 1)
        header = 6 if kind == 1 and effective < 4 else 8
        if length > len(data) - offset or length <= header:
            raise ValueError(f"length {length} at {offset}")
        block = data[offset:offset + length]
        if sum(block[:-1]) % 256 != block[-1]:
            raise ValueError(f"checksum of the block at {offset}")
        uid = struct.unpack_from("<H", block, 6)[0] if header == 8 else None
        blocks.append((kind, version, uid, block[header:-1]))
        offset += length
    return blocks


def check_builders(blocks, root, fail):
    """The block builders' configuration: interface, filter, LIN and routing
    blocks as the XML says them, and one routing block per target and source."""
    count = {}
    for b in blocks:
        count[b[0]] = count.get(b[0], 0) + 1
    # 2 CAN interfaces, 4 SD interfaces (master + 3 backups), 1 USB interface.
    for kind, n in ((2, 2), (13, 4), (16, 1), (33, 2)):
        if count.get(kind) != n:
            fail(f"{count.get(kind)} blocks of type {kind}, expected {n}")
    interfaces = root.findall(f".//{NS}CANINTERFACE")
    if len(interfaces) != 2:
        fail(f"{len(interfaces)} CANInterface elements")
        return
    fd, classic = interfaces
    if (fd.findtext(f"{NS}UseBitTiming"), fd.findtext(f"{NS}TSeg1FD"), fd.findtext(f"{NS}PrescalerFD")) != ("true", "7", "1"):
        fail("the CAN FD bit timing is not in the XML")
    if classic.findtext(f"{NS}FilterCount") != "3" or classic.findtext(f"{NS}Autodetect") != "true":
        fail("the hardware filter count or Autodetect of bus 1")
    names = [m.findtext(f"{NS}Name") for m in root.findall(f".//{NS}CANMESSAGE")]
    for wanted in ("Filter 0", "Filter 1", "Log All HW Filters", "Gateway"):
        if wanted not in names:
            fail(f"no CAN message named {wanted!r}: {names}")
    # Logged: 2 filter messages, the companion and 2 LIN frames, each under
    # every SD interface; streamed: the same 5, plus 2 pass-through messages.
    if count.get(14) != 5 * 4:
        fail(f"{count.get(14)} SD messages, expected 20")
    if count.get(17) != 5 + 2:
        fail(f"{count.get(17)} USB messages, expected 7")


def chain(root, fail, expected):
    """Follows "NextOutputMessageID" from the first request in the XML."""
    by_uid = {m.get("UID"): m for m in root.findall(f".//{NS}CANMESSAGE")}
    first = [m for m in by_uid.values() if m.findtext(f"{NS}Name") == expected[0]]
    if len(first) != 1:
        fail(f"no single request named {expected[0]!r}")
        return
    names = []
    message = first[0]
    for _ in range(len(expected)):
        names.append(message.findtext(f"{NS}Name"))
        message = by_uid.get(message.findtext(f"{NS}NextOutputMessageID") or "")
        if message is None:
            break
    if names != expected:
        fail(f"request chain {names}, expected {expected}")


def check_xcp(root, fail):
    xcp = root.find(f".//{NS}XCP")
    if xcp is None:
        fail("no XCP block")
        return
    if xcp.findtext(f"{NS}DAQMessageCount") != "3" or xcp.findtext(f"{NS}SeedKeyCount") != "1":
        fail("DAQMessageCount or SeedKeyCount of the XCP block")
    by_uid = {m.get("UID"): m for m in root.findall(f".//{NS}CANMESSAGE")}
    seeds = [e.text for e in xcp.iter(f"{NS}SeedMessageUID")]
    keys = [e.text for e in xcp.iter(f"{NS}KeyMessageUID")]
    files = [e.text for e in xcp.iter(f"{NS}UnlockFileName")]
    if [by_uid[u].findtext(f"{NS}Name") for u in seeds if u in by_uid] != ["GET_SEED C:\\keys\\ecu.bin"] or \
            [by_uid[u].findtext(f"{NS}Name") for u in keys if u in by_uid] != ["Send Key"] or files != ["ecu.bin"]:
        fail(f"seed and key lists {seeds} {keys} {files}")


def check_inputs(name, blocks, root, fail):
    """The channel bus: accelerometer axes by mode, at most four geofences
    whose latitudes are the 32-bit floats of the project's values, the GNSS
    messages on the one GNSS interface."""
    axes = {"inputs_mode0": 3, "inputs_mode1": 4, "inputs_mode2": 0}[name]
    accelerometers = root.findall(f".//{NS}ACCELEROMETER")
    if len(accelerometers) != axes or sum(1 for b in blocks if b[0] == 24) != axes:
        fail(f"{len(accelerometers)} accelerometer blocks, expected {axes}")
    gnss = root.findall(f".//{NS}GNSSINTERFACE")
    if len(gnss) != 1:
        fail(f"{len(gnss)} GNSS interfaces")
        return
    fences = gnss[0].findall(f".//{NS}Geofence")
    if gnss[0].findtext(f"{NS}GeofenceCount") != "4" or len(fences) != 4:
        fail(f"GeofenceCount {gnss[0].findtext(f'{NS}GeofenceCount')} with {len(fences)} geofences")
    for i, fence in enumerate(fences):
        latitude = float(fence.findtext(f"{NS}Latitude"))
        if struct.pack("<f", latitude) != struct.pack("<f", 48.123456789 + i):
            fail(f"latitude {latitude} of geofence {i} is not the 32-bit float of {48.123456789 + i}")
        if fence.findtext(f"{NS}Radius") != str(100 * (i + 1)):
            fail(f"radius of geofence {i}")
    if struct.pack("<f", float(fences[0].findtext(f"{NS}Latitude"))) == struct.pack("<f", 48.1234):
        fail("a wrong latitude passes the float comparison")
    messages = root.findall(f".//{NS}GNSSMESSAGE")
    if [m.findtext(f"{NS}InterfaceUID") for m in messages] != [gnss[0].get("UID")] * 2:
        fail("the GNSS messages are not on the GNSS interface")


def check_triggers(root, fail):
    """Every condition kind: the DM1 trigger's message and DM block, the
    stop trigger's LED and partition list, each trigger's events recorded."""
    by_uid = {e.get("UID"): e for e in root.iter() if e.get("UID") is not None}
    triggers = root.findall(f".//{NS}TRIGGER")
    if len(triggers) != 11:
        fail(f"{len(triggers)} triggers, expected 11")
        return
    kinds = [by_uid.get(t.findtext(f"{NS}InputUID1")) for t in triggers]
    tags = [k.tag.replace(NS, "") if k is not None else None for k in kinds]
    expected = ["CANMESSAGE", "CANSIGNAL", "CANSIGNAL", "J1939DM", "DIGITAL_INPUT", "ADC", "ORIENTATION",
                "ACCELEROMETER", "GYRO", "GNSSMESSAGE", "DIGITAL_INPUT"]
    if tags != expected:
        fail(f"trigger conditions {tags}")
        return
    dm = kinds[3]
    if dm.findtext(f"{NS}DMType") != "DM1" or dm.findtext(f"{NS}Source") != "0":
        fail("the DM1 block's type or source")
    message = by_uid.get(dm.findtext(f"{NS}InputUID"))
    if message is None or message.findtext(f"{NS}MessageIdentStart") != "65226" or \
            message.findtext(f"{NS}MessageIdentEnd") != str(0xFECA) or message.findtext(f"{NS}isJ1939") != "true":
        fail("the DM1 message is not the J1939 message 0xFECA")
    signal_message = by_uid.get(kinds[1].findtext(f"{NS}MessageUID"))
    if kinds[1].findtext(f"{NS}Name") != "Rpm" or signal_message.findtext(f"{NS}Name") != "EngineData":
        fail("the database signal of the signal trigger")
    stop = triggers[-1]
    leds = root.findall(f".//{NS}LED")
    if len(leds) != 1 or leds[0].findtext(f"{NS}InputUIDDeactive") != stop.get("UID") or \
            leds[0].findtext(f"{NS}ActiveTimeout") != "5000":
        fail("the stop trigger's LED")
    backup = [sd for sd in root.findall(f".//{NS}SDINTERFACE") if sd.findtext(f"{NS}PartitionID") == "1"]
    if len(backup) != 1 or [e.text for e in backup[0].iter(f"{NS}DisableUID")] != [stop.get("UID")]:
        fail("the stop trigger is not on backup partition 1's disable list")
    recorded = [m.findtext(f"{NS}InputMessageUID") for m in root.findall(f".//{NS}SDMESSAGE")]
    for t in triggers:
        if recorded.count(t.get("UID")) != 1:
            fail(f"trigger {t.get('UID')} recorded {recorded.count(t.get('UID'))} times")


def opened(sealed, key_text):
    """The secret a sealed Base64 text holds, opened with Python's own
    AES-GCM under the key the key text gives (32 hex digits: the key itself;
    anything else: PBKDF2-HMAC-SHA-256, 16 bytes, 100,000 rounds)."""
    import base64
    import string
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC
    if len(key_text) == 32 and all(c in string.hexdigits for c in key_text):
        key = bytes.fromhex(key_text)
    else:
        key = PBKDF2HMAC(algorithm=hashes.SHA256(), length=16, salt=b"Quartz.Ledger.Mixer.Birch",
                         iterations=100000).derive(key_text.encode("utf-8"))
    raw = base64.b64decode(sealed)
    return AESGCM(key).decrypt(raw[:12], raw[12:], None).decode("utf-8")


def check_network(blocks, root, fail):
    """The four network blocks right behind the configuration block, the
    sealed secrets opening with Python, and the DAQ file's blocks pointing at
    each other and at their sources."""
    if [b[0] for b in blocks[1:5]] != [29, 30, 34, 40]:
        fail(f"network blocks {[b[0] for b in blocks[1:5]]}, expected 29, 30, 34, 40 after the configuration")
    ftp = root.find(f".//{NS}CONFIG_FTP")
    s3 = root.find(f".//{NS}CONFIG_S3")
    wifi = root.find(f".//{NS}CONFIG_WIFI")
    if ftp is None or s3 is None or wifi is None:
        fail("a network element is missing")
        return
    try:
        if opened(ftp.findtext(f"{NS}Pass"), "00112233445566778899aabbccddeeff") != "hunter22":
            fail("the FTP password does not open to what was sealed")
        if opened(s3.findtext(f"{NS}SecretKey"), "harbour lights") != "wJalrXUtnFEMI/K7MDENG":
            fail("the S3 secret does not open to what was sealed")
    except Exception as e:  # a wrong tag, key or Base64
        fail(f"a sealed secret does not open: {e!r}")
    if ftp.findtext(f"{NS}EncryptPass") != "true" or s3.findtext(f"{NS}EncryptPass") != "true":
        fail("EncryptPass is not set for the sealed secrets")
    if s3.findtext(f"{NS}EndPoint") != "s3.example.com":
        fail(f"S3 endpoint {s3.findtext(f'{NS}EndPoint')!r}")
    if wifi.findtext(f"{NS}RemoteStorageType") != "S3" or wifi.findtext(f"{NS}PSK") != "wifi-psk":
        fail("the Wi-Fi block's storage type or PSK")
    if root.find(f".//{NS}CONFIG").findtext(f"{NS}NTPServer") != "pool.ntp.example":
        fail("the NTP server is not on the configuration block")
    by_uid = {e.get("UID"): e for e in root.iter() if e.get("UID") is not None}
    files = root.findall(f".//{NS}DAQFILE")
    items = root.findall(f".//{NS}DAQITEM")
    if len(files) != 1 or len(items) != 4:
        fail(f"{len(files)} DAQ files and {len(items)} items, expected 1 and 4")
        return
    daq = by_uid.get(files[0].findtext(f"{NS}InputUID"))
    if daq is None or daq.tag != f"{NS}DAQ" or daq.findtext(f"{NS}SamplingRate") != "100":
        fail("the DAQ file does not point at its DAQ block")
    if files[0].findtext(f"{NS}UploadRate") != "60000":
        fail("the upload rate is not in milliseconds")
    sources = []
    for item in items:
        if item.findtext(f"{NS}DAQID") != files[0].findtext(f"{NS}InputUID"):
            fail("a DAQ item names another DAQ block")
        source = by_uid.get(item.findtext(f"{NS}InputUID"))
        sources.append((item.findtext(f"{NS}Name"), source.tag.replace(NS, "") if source is not None else None))
    if sources != [("Rpm", "CANSIGNAL"), ("Accel IMPACT", "ACCELEROMETER"), ("Digital_3", "DIGITAL_INPUT"),
                   ("ADC_0", "ADC")]:
        fail(f"DAQ items {sources}")


CHAINED = {"uds_bus", "xcp_bus"}


def check_round_trip_cases(name, blocks, root, fail):
    """What each round-trip case holds in the configuration itself."""
    by_uid = {e.get("UID"): e for e in root.iter() if e.get("UID") is not None}
    recorded = [m.findtext(f"{NS}InputMessageUID") for m in root.findall(f".//{NS}SDMESSAGE")]
    if name == "unresolved_triggers":
        triggers = root.findall(f".//{NS}TRIGGER")
        if len(triggers) != 2 or any(t.findtext(f"{NS}InputUID1") != "0" for t in triggers):
            fail("the unresolved triggers are not on no block")
        if [recorded.count(t.get("UID")) for t in triggers] != [1, 1]:
            fail("an unresolved trigger's events are not recorded once")
        if len(root.findall(f".//{NS}LED")) != 1:
            fail("the unresolved stop trigger lost its LED")
    if name == "rows_on_several_buses":
        names = [m.findtext(f"{NS}Name") for m in root.findall(f".//{NS}CANMESSAGE")]
        for row, copies in (("parent", 2), ("child", 2), ("lone", 1), ("logged", 2)):
            if names.count(row) != copies:
                fail(f"{names.count(row)} messages named {row!r}, expected {copies}")
    if name == "clock_values":
        parameters = {p.get("UID") for p in root.findall(f".//{NS}INTERNAL_PARAMETER")}
        logged = [u for u in recorded if u in parameters]
        if len(logged) != 2:
            fail(f"{len(logged)} clock and temperature records, expected the 2 the project has")
    if name == "gnss_over_usb":
        for message in root.findall(f".//{NS}GNSSMESSAGE"):
            if recorded.count(message.get("UID")) != 1:
                fail(f"GNSS message {message.get('UID')} recorded {recorded.count(message.get('UID'))} times")
            feed = by_uid.get(message.findtext(f"{NS}InputUID"))
            if feed is None or feed.tag != f"{NS}USBMESSAGE":
                fail("a GNSS message is not fed over USB")


ROUND_TRIP_CASES = {"unresolved_triggers", "rows_on_several_buses", "clock_values", "gnss_over_usb"}
# Projects the build refuses, with what the refusal says.
REFUSED = {
    "trigger_on_missing_input": 'trigger "Door open" is on digital input 7, which the project does not configure: '
                                "add the input or change the trigger's condition",
}
failed = []
with tempfile.TemporaryDirectory() as tmp:
    out = pathlib.Path(tmp)
    subprocess.run([str(sample), str(xsd), str(out)], check=True)
    names = sorted(p.stem for p in out.glob("*.zvc") if p.suffixes == [".zvc"])
    if len(names) < 20 or "builders" not in names or "triggers" not in names or \
            "network_snapshots" not in names or "custom_outputs" not in names or "bus_logging" not in names or \
            not CHAINED <= set(names) or not ROUND_TRIP_CASES <= set(names):
        sys.exit(f"expected 20 configurations, got {names}")
    for name, text in REFUSED.items():
        refused = out / f"{name}.refused"
        if (out / f"{name}.zvc").exists() or not refused.exists() or refused.read_text() != text:
            failed.append(f"{name}: not refused with {text!r}")
    for name in names:
        def fail(why):
            failed.append(f"{name}: {why}")
        xml_path = out / f"{name}.xml"
        zvc = (out / f"{name}.zvc").read_bytes()
        r = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(xml_path)],
                           capture_output=True, text=True)
        if r.returncode != 0:
            fail(f"XML does not validate\n{r.stderr}")
        for other in ("xml.zvc", "dec.zvc"):
            p = out / f"{name}.{other}"
            if not p.exists():
                fail(f"no {other}")
            elif other == "xml.zvc" and (name in ("builders", "partition_2", "triggers", "network_snapshots",
                                                      "custom_outputs", "bus_logging") or
                                         name in CHAINED or name in ROUND_TRIP_CASES):
                # The XML lists the blocks grouped by type, so only the
                # order may differ: the same blocks, byte for byte.
                if sorted(walk(p.read_bytes()), key=lambda b: (b[2] or 0)) != \
                        sorted(walk(zvc), key=lambda b: (b[2] or 0)):
                    fail(f"{other} holds other blocks than the built ZVC")
            elif p.read_bytes() != zvc:
                fail(f"{other} differs from the built ZVC")
        # Our own strict conversion keeps a valid ZVC as it is.
        converted = out / f"{name}.to.zvc"
        if not converted.exists() or converted.read_bytes() != zvc:
            fail("to_zvc does not give the built ZVC back")
        if name != "builders":
            again = out / f"{name}.again.zvc"
            err = out / f"{name}.again.err"
            project_err = out / f"{name}.project.err"
            if project_err.exists():
                fail(f"load, build, load: {project_err.read_text()}")
            if err.exists():
                fail(f"no second build: {err.read_text()}")
            elif again.read_bytes() != zvc:
                fail("build, load and build again give other bytes")
            elif (out / f"{name}.again.xml").read_text() != xml_path.read_text():
                fail("build, load and build again give other XML")
            else:
                r = subprocess.run(["xmllint", "--noout", "--schema", str(xsd), str(out / f"{name}.again.xml")],
                                   capture_output=True, text=True)
                if r.returncode != 0:
                    fail(f"the second XML does not validate\n{r.stderr}")
        try:
            blocks = walk(zvc)
        except ValueError as e:
            fail(str(e))
            continue
        if not blocks or blocks[0][0] != 1:
            fail("the configuration block is not first")
            continue
        uids = [b[2] for b in blocks[1:]]
        if len(set(uids)) != len(uids) or any(u is None or u < 2 for u in uids):
            fail(f"block UIDs {uids}")
        payload = blocks[0][3]
        guid = uuid.UUID(bytes_le=bytes(payload[0:16]))
        if guid.version != 4 or guid.variant != uuid.RFC_4122:
            fail(f"GUID {guid} is not a random RFC 4122 UUID")
        expected = uuid.UUID(hex=(out / f"{name}.uuid").read_text())
        if guid != expected:
            fail(f"GUID {guid} is not the project's {expected}")
        # GUID, InterfaceCount (16 bits), NameSize (8 bits), then the name.
        name_size = payload[18]
        config_name = (out / f"{name}.name").read_bytes().decode("utf-8")
        units = len(config_name.encode("utf-16-le")) // 2
        if name_size != units:
            fail(f"NameSize {name_size}, UTF-16 units {units}")
        root = ET.parse(xml_path).getroot()
        config = root.find(f".//{NS}CONFIG")
        xml_name = config.findtext(f"{NS}Name") or ""
        if xml_name != config_name:
            fail(f"XML name {xml_name!r}, configuration name {config_name!r}")
        if config.findtext(f"{NS}GUID") != str(expected):
            fail(f"XML GUID {config.findtext(f'{NS}GUID')}, project {expected}")
        if any(c in config_name for c in "!@#$%^&*(){}|"):
            fail(f"name {config_name!r} keeps a removed character")
        if name == "builders":
            check_builders(blocks, root, fail)
        if name.startswith("inputs_mode"):
            check_inputs(name, blocks, root, fail)
        if name == "triggers":
            check_triggers(root, fail)
        if name == "network_snapshots":
            check_network(blocks, root, fail)
        check_round_trip_cases(name, blocks, root, fail)
        if name == "uds_bus":
            chain(root, fail, ["once 1", "once 2", "cyclic 1", "cyclic 2", "cyclic 3", "cyclic 1"])
        if name == "xcp_bus":
            chain(root, fail, ["CONNECT", "GET_SEED C:\\keys\\ecu.bin", "Send Key", "cyclic 1", "cyclic 1"])
            check_xcp(root, fail)

    # A scale factor narrowed to a 32-bit float and read back from its
    # shortest text: numpy's float32 repr is the reference.
    import numpy
    scales = (out / "scales.txt").read_text().split("\n")
    if len([line for line in scales if line]) < 30:
        failed.append("too few scale factors")
    for line in scales:
        if not line:
            continue
        stored, got = (float(v) for v in line.split())
        with numpy.errstate(over="ignore"):  # 1e39 becomes infinity, as ours
            want = float(repr(numpy.float32(stored)))
        if got != want:
            failed.append(f"scale {stored!r}: read {got!r}, numpy gives {want!r}")

# A damaged stream must be refused, so a pass above means something.
try:
    walk(bytes([1, 0, 9, 0, 0, 0, 0, 0, 0]))
    failed.append("a block with a wrong checksum passed the walker")
except ValueError:
    pass

for f in failed:
    print(f)
sys.exit(1 if failed else 0)
