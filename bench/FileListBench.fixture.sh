#!/usr/bin/env bash
# Makes the file list benchmark's folder from the Linux side, where creating 100,000 empty files takes
# seconds instead of minutes under Wine. $1 is the (empty) fixture folder.
#   photos/  100,000 files named IMG 1.jpg ... IMG 100000.jpg (numbers of every width, so the
#            natural order has real work to do), created in shuffled order
set -euo pipefail
python3 - "$1" <<'PY'
import os
import random
import sys

folder = os.path.join(sys.argv[1], "photos")
os.makedirs(folder)
numbers = list(range(1, 100001))
random.Random(1212).shuffle(numbers)
for n in numbers:
    os.close(os.open(os.path.join(folder, "IMG %d.jpg" % n), os.O_CREAT | os.O_WRONLY, 0o644))
PY
