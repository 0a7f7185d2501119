#!/usr/bin/env bash
# Makes the plan benchmark's folders from the Linux side, where creating 200,000 empty files takes
# seconds instead of minutes under Wine. $1 is the (empty) fixture folder.
#   wide/d00000 ... d00099:    100 folders of 1,000 files (listed once each by the plan)
#   narrow/d00000 ... d09999:  10,000 folders of 10 files (probed name by name)
set -euo pipefail
python3 - "$1" <<'PY'
import os
import sys

root = sys.argv[1]
for layout, folders, per_folder in (("wide", 100, 1000), ("narrow", 10000, 10)):
    for f in range(folders):
        folder = os.path.join(root, layout, "d%05d" % f)
        os.makedirs(folder)
        for i in range(per_folder):
            os.close(os.open(os.path.join(folder, "f%04d.txt" % i), os.O_CREAT | os.O_WRONLY, 0o644))
PY
