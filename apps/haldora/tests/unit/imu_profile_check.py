"""IMU Mapping profiles with the standard library.

"read FILE": prints the profile in canonical form (sorted keys, no spaces),
then the type name of "frame", then "layout ok" when the file's text is
exactly the value written sorted with two spaces of indentation.

"write FOLDER": writes the edge fixtures that Python spells its own way
(a float frame, a null roll, a profile with faces only) into FOLDER.
"""
import json
import os
import sys

if sys.argv[1] == "read":
    with open(sys.argv[2], encoding="utf-8") as f:
        text = f.read()
    value = json.loads(text)
    print(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
    print(type(value["frame"]).__name__)
    pretty = json.dumps(value, sort_keys=True, indent=2, ensure_ascii=False)
    print("layout ok" if text.rstrip("\n") == pretty else "layout differs")
else:
    faces = {"forward_face": "FRONT", "up_face": "TOP"}
    fixtures = {
        "frame_float.imumap": dict(faces, frame=1.0),
        "roll_null.imumap": dict(faces, roll=None),
        "faces_only.imumap": faces,
        "frame_one.imumap": dict(faces, frame=1),
    }
    for name, value in fixtures.items():
        with open(os.path.join(sys.argv[2], name), "w", encoding="utf-8") as f:
            json.dump(value, f, indent=2)
