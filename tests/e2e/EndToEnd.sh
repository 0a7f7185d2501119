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

# Batches of 1,000 files killed half way: a rename in pass 1 or pass 2, an undo in pass 2, a rename and
# then its undo. Each case has a folder and an APPDATA folder of its own; the driver starts the program
# again after the kill and presses Undo Last once. Every file must then hold its own first name, and
# nothing may be left in the undo folder. A failed case does not stop the others.
failures=()

many_files() {  # <folder>
  mkdir -p "$1"
  python3 - "$1" <<'PY'
import os
import sys

for i in range(1000):
    name = "file_%04d.txt" % i
    with open(os.path.join(sys.argv[1], name), "w") as f:
        f.write(name)
PY
}

# Checks from the Linux side that the folder of a case is whole again and its APPDATA holds no file.
all_back() {  # <case> <folder> <appdata>
  local bad
  bad="$(cd "$2" && for f in *; do [ "$f" = "$(cat "$f")" ] || echo "$f"; done | head -5)"
  if [ -n "$bad" ] || [ "$(ls "$2" | wc -l)" != 1000 ]; then
    echo "$1: the folder is not as it was: $(ls "$2" | wc -l) files;" $bad
    return 1
  fi
  if [ -n "$(find "$3" -type f)" ]; then
    echo "$1: something was left in the undo folder:"; find "$3" -type f
    return 1
  fi
}

# drive <case> <folder> <appdata>: one step of the driver.
drive() {
  "$wine_run" "$driver" "--$1" "$(windows_path "$program")" "$(windows_path "$2")" "$(windows_path "$3")"
}

for case in killed-rename-pass-1 killed-rename-pass-2 killed-undo killed-twice; do
  mkdir -p "$work/$case/appdata"
  many_files "$work/$case/files"
  if ! drive "$case" "$work/$case/files" "$work/$case/appdata" || \
     ! all_back "$case" "$work/$case/files" "$work/$case/appdata"; then
    failures+=("$case")
  fi
done

# A rename killed in pass 2 whose folder is away at the next start (as a drive or share not there): the
# program says that the rename waits for the folder, leaves its journal, and is closed. With the folder
# back, the next start puts every file back with one press of Undo Last.
away="$work/away"
mkdir -p "$away/appdata"
many_files "$away/files"
if drive away-kill "$away/files" "$away/appdata"; then
  mv "$away/files" "$away/files-away"
  drive away-waiting "$away/files" "$away/appdata" || failures+=(away-waiting)
  mv "$away/files-away" "$away/files"
  if ! drive away-back "$away/files" "$away/appdata" || ! all_back away-back "$away/files" "$away/appdata"; then
    failures+=(away-back)
  fi
else
  failures+=(away-kill)
fi

if [ "${#failures[@]}" -gt 0 ]; then
  echo "End-to-end cases that failed: ${failures[*]}"
  exit 1
fi
echo "End-to-end check passed."
