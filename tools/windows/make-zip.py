#!/usr/bin/env python3
# Writes a zip of the files of a folder with fixed time stamps and modes, in
# byte order of their names, each name stored as UTF-8 with the zip's UTF-8
# flag set (Info-ZIP's zip leaves it clear, and Windows then shows Chinese
# names as garbage), so that two runs give the same bytes.
#   make-zip.py OUT.zip FOLDER EPOCH
import os
import sys
import time
import zipfile

out, folder, epoch = sys.argv[1], sys.argv[2], int(sys.argv[3])
# Zip times are local times of day from 1980 on, written here as UTC.
stamp = time.gmtime(max(epoch, 315532800))[:6]
with zipfile.ZipFile(out, "w") as z:
    for name in sorted(os.listdir(folder), key=lambda n: n.encode("utf-8")):
        path = os.path.join(folder, name)
        info = zipfile.ZipInfo(name, date_time=stamp)
        info.create_system = 3  # Unix: the modes below are kept
        mode = 0o755 if name.endswith(".exe") else 0o644
        info.external_attr = (0o100000 | mode) << 16
        info.compress_type = zipfile.ZIP_DEFLATED
        with open(path, "rb") as f:
            z.writestr(info, f.read(), compresslevel=9)
