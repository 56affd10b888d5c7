"""Reference readings for the pending-publication tests.

Given a JSON file {"files": [paths], "uuids": [texts]}, prints a JSON object:
"files": per file, per entry of "sent", the instant of "sent_at" and
"applied_at" (null when null) as [epoch seconds, microseconds, offset
seconds], read by json.load and datetime.fromisoformat;
"bytes_le": per text, uuid.UUID(text).bytes_le as lower-case hex.
"""
import datetime
import json
import sys
import uuid


def instant(text):
    if text is None:
        return None
    dt = datetime.datetime.fromisoformat(text)
    off = dt.utcoffset()
    if off is None:
        raise ValueError("no offset: " + text)
    utc = dt.astimezone(datetime.timezone.utc)
    epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
    seconds = (utc.replace(microsecond=0) - epoch) // datetime.timedelta(seconds=1)
    return [seconds, utc.microsecond, int(off.total_seconds())]


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        task = json.load(f)
    files = []
    for path in task.get("files", []):
        with open(path, encoding="utf-8") as f:
            doc = json.load(f)
        files.append([[instant(e["sent_at"]), instant(e["applied_at"])] for e in doc["sent"]])
    swapped = [uuid.UUID(t).bytes_le.hex() for t in task.get("uuids", [])]
    print(json.dumps({"files": files, "bytes_le": swapped}))


main()
