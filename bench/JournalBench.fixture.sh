#!/usr/bin/env bash
# Makes the journal benchmark's folder from the Linux side: one/ with 1,000 files, each holding its
# own name. $1 is the (empty) fixture folder.
set -euo pipefail
python3 - "$1" <<'PY'
import os
import sys

folder = os.path.join(sys.argv[1], "one")
os.makedirs(folder)
for i in range(1000):
    name = "photo_%04d.jpg" % i
    with open(os.path.join(folder, name), "w") as f:
        f.write(name)
PY
