#!/usr/bin/env bash
# End-to-end check of the real program: makes a folder of files and an APPDATA folder that this run
# owns, lets the driver program start "Tamberly File Dezorur.exe" under Wine with the folder on its
# command line and drive it from outside, then checks the folder from the Linux side as well.
# EndToEnd.sh <program.exe> <EndToEndDriver.exe> <wine-run.sh>
set -euo pipefail
program="$1"; driver="$2"; wine_run="$3"
: "${WINEPREFIX:?WINEPREFIX must name the private prefix}"

work="$(mktemp -d "${TMPDIR:-/tmp}/dezorur-e2e.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/files" "$work/appdata"
printf 'sand' > "$work/files/beach.jpg"
printf 'trees' > "$work/files/forest.jpg"
printf 'boats' > "$work/files/harbour.jpg"

windows_path() { echo "Z:$(echo "$1" | tr / '\\')"; }

# Real mouse and keyboard input through the X server when xdotool is there; window messages otherwise.
input=()
if command -v xdotool >/dev/null 2>&1 && [ -n "${DISPLAY:-}" ]; then input=("$(windows_path "$(command -v xdotool)")"); fi

"$wine_run" "$driver" "$(windows_path "$program")" "$(windows_path "$work/files")" "$(windows_path "$work/appdata")" \
  "${input[@]}"

# Whatever the driver saw, the folder must hold exactly the three files under their own names.
actual="$(cd "$work/files" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done)"
expected="$(printf 'beach.jpg=sand\nforest.jpg=trees\nharbour.jpg=boats')"
if [ "$actual" != "$expected" ]; then
  echo "After the run the folder holds:"; echo "$actual"
  exit 1
fi
# The undo folder was created for the log and holds no log any more.
if [ -n "$(find "$work/appdata" -type f -name 'undo_*.txt')" ]; then
  echo "An undo log was left behind:"; find "$work/appdata" -type f
  exit 1
fi

# A rename of 1,000 files killed in pass 1 and in pass 2; each time the program is started again and
# Undo Last puts every file back. Every file holds its own first name.
mkdir -p "$work/many" "$work/appdata-killed"
python3 - "$work/many" <<'PY'
import os
import sys

for i in range(1000):
    name = "file_%04d.txt" % i
    with open(os.path.join(sys.argv[1], name), "w") as f:
        f.write(name)
PY
"$wine_run" "$driver" --killed-rename "$(windows_path "$program")" "$(windows_path "$work/many")" \
  "$(windows_path "$work/appdata-killed")"
bad="$(cd "$work/many" && for f in *; do [ "$f" = "$(cat "$f")" ] || echo "$f"; done | head -5)"
if [ -n "$bad" ] || [ "$(ls "$work/many" | wc -l)" != 1000 ]; then
  echo "After the killed renames the folder is not as it was:"; echo "$bad"
  exit 1
fi
if [ -n "$(find "$work/appdata-killed" -type f)" ]; then
  echo "Something was left in the undo folder:"; find "$work/appdata-killed" -type f
  exit 1
fi
echo "End-to-end check passed."
