#!/usr/bin/env python3
"""Packs a folder into a zip that is the same bytes for the same files: members in name order,
each with the given time (UTC), fixed permissions and no extra fields (no access or change
times, no owner): release_zip.py ZIP FOLDER SECONDS. The zip holds FOLDER's own name as its
top folder."""
import os
import sys
import time
import zipfile


def main():
    out, folder, seconds = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    # The zip format's times start in 1980.
    stamp = time.gmtime(max(seconds, 315532800))[:6]
    root = os.path.dirname(folder)
    entries = []
    for current, dirs, files in os.walk(folder):
        entries.append((os.path.relpath(current, root) + "/", None))
        entries.extend((os.path.relpath(os.path.join(current, f), root), os.path.join(current, f)) for f in files)
    entries.sort()
    with zipfile.ZipFile(out + ".new", "w") as z:
        for name, path in entries:
            info = zipfile.ZipInfo(name.replace(os.sep, "/"), stamp)
            info.create_system = 3  # Unix, so that the permissions below count
            if path is None:
                info.external_attr = (0o40755 << 16) | 0x10
                z.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)
    os.replace(out + ".new", out)


if __name__ == "__main__":
    main()
