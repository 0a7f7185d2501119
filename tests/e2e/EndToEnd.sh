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
echo "End-to-end check passed."
