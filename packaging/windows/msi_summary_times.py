#!/usr/bin/env python3
"""Sets the two times of an MSI's summary information (created, last saved), which wixl takes
from the clock, to a given time: msi_summary_times.py MSI SECONDS [MSIINFO].

The summary information is a property set whose times are VT_FILETIME values (type 0x40, then
8 bytes: 100 ns since 1601). The ones wixl wrote lie within a day of now; each such value in
the file is replaced, and there must be exactly two. msiinfo then reads the result back."""
import struct
import subprocess
import sys
import time

FILETIME_EPOCH = 11644473600  # seconds from 1601-01-01 to 1970-01-01
VT_FILETIME = b"\x40\x00\x00\x00"


def main():
    path, seconds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    now = time.time()
    new = struct.pack("<Q", (seconds + FILETIME_EPOCH) * 10_000_000)
    found = []
    start = 0
    while (i := data.find(VT_FILETIME, start)) >= 0 and i + 12 <= len(data):
        value = struct.unpack("<Q", data[i + 4:i + 12])[0] / 10_000_000 - FILETIME_EPOCH
        if abs(value - now) < 86400:
            found.append(i)
        start = i + 1
    if len(found) != 2:
        sys.exit(f"msi_summary_times.py: {path}: expected the summary's two times, found {len(found)}")
    for i in found:
        data[i + 4:i + 12] = new
    with open(path, "wb") as f:
        f.write(data)
    msiinfo = sys.argv[3] if len(sys.argv) > 3 else "msiinfo"
    out = subprocess.run([msiinfo, "suminfo", path], capture_output=True, text=True,
                         env={"TZ": "UTC", "PATH": "/usr/bin:/bin"})
    expected = time.strftime("%H:%M:%S", time.gmtime(seconds))
    times = [line for line in out.stdout.splitlines() if line.startswith(("Created:", "Last saved:"))]
    if out.returncode != 0 or len(times) != 2 or not all(expected in line for line in times):
        sys.exit(f"msi_summary_times.py: {path}: msiinfo does not read the new times back:\n{out.stdout}{out.stderr}")


if __name__ == "__main__":
    main()
