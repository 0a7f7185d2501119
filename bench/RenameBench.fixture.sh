#!/usr/bin/env bash
# Makes the rename benchmark's folders from the Linux side (creating thousands of files under Wine
# is slow). Every file holds its own name, so a run that lost or mixed up a file would show.
# $1 is the (empty) fixture folder.
#   one/               1,000 files
#   ten/d0 ... d9      10 folders of 1,000 files (Wine's case-insensitive lookups cost more in
#                      bigger folders, so folders stay at 1,000)
set -euo pipefail
python3 - "$1" <<'PY'
import os
import sys

root = sys.argv[1]
for folder in [os.path.join(root, "one")] + [os.path.join(root, "ten", "d%d" % d) for d in range(10)]:
    os.makedirs(folder)
    for i in range(1000):
        name = "photo_%04d.jpg" % i
        with open(os.path.join(folder, name), "w") as f:
            f.write(name)
PY
