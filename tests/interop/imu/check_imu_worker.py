"""Reads what the logger emulator stored after the IMU mapping worker's
verified write with the block walker of check_imu_patch.py: the block chain,
every checksum, the length prefix, the twelve IMU fields, the identifier,
and that nothing outside the configuration and IMU blocks changed."""

import json
import os
import pathlib
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from check_imu_patch import check  # noqa: E402

build = pathlib.Path(os.environ["HALDORA_BUILD_DIR"])
sample = build / "tests" / "interop" / "imu" / "imu_sample"


def main():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([str(sample), "worker", tmp], check=True)
        cases = json.loads((pathlib.Path(tmp) / "cases.json").read_text())
        if len(cases) != 3:
            print(f"expected 3 cases, got {len(cases)}")
            return 1
        failed = False
        for case in cases:
            before = (pathlib.Path(tmp) / f"{case['name']}.in").read_bytes()
            after = (pathlib.Path(tmp) / f"{case['name']}.out").read_bytes()
            for problem in check(case["name"], before, after, case):
                print(f"{case['name']}: {problem}")
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
