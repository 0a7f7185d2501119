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
drive() { drive_at "$1" "$(windows_path "$2")" "$3"; }
drive_at() {  # <case> <Windows folder> <appdata>
  "$wine_run" "$driver" "--$1" "$(windows_path "$program")" "$2" "$(windows_path "$3")"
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

# Two camera cards, each with its own volume serial, taken in turn under the drive letter Q:. Card A's
# rename in DCIM\100CAMERA is killed in pass 2; with card B (the same folder and names, other contents)
# in, the start waits and touches nothing; with card A in again one press of Undo Last puts every file
# back. Wine reads a drive's serial from the .windows-serial file (hex) in its root when the wineserver
# starts, so the server is started again after each change of card.
cards="$work/cards"
camera='DCIM/100CAMERA'
card_drive="$WINEPREFIX/dosdevices/q:"
put_in_card() {  # <card folder>
  ln -sfn "$1" "$card_drive"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 || true
  # No pipes of ours: a Wine service started here would hold CTest's output open.
  "$wine_run" wineboot </dev/null >/dev/null 2>&1 || true
}
card_b_untouched() {  # <card B folder>
  local bad
  bad="$(cd "$1" && for f in *; do [ "card B $f" = "$(cat "$f")" ] || echo "$f"; done | head -5)"
  if [ -n "$bad" ] || [ "$(ls "$1" | wc -l)" != 1000 ]; then
    echo "card-b: card B is not as it was: $(ls "$1" | wc -l) files;" $bad
    return 1
  fi
}
if [ -e "$card_drive" ] || [ -L "$card_drive" ]; then
  echo "card-a-kill: the drive letter Q: is taken in $WINEPREFIX: $(readlink "$card_drive")"
  failures+=(card-a-kill)
else
  trap 'rm -f "$card_drive"; rm -rf "$work"' EXIT
  mkdir -p "$cards/a/$camera" "$cards/b/$camera" "$cards/appdata"
  printf '1a2b3c4d' > "$cards/a/.windows-serial"
  printf 'cafe0042' > "$cards/b/.windows-serial"
  many_files "$cards/a/$camera"
  (cd "$cards/b/$camera" && for i in $(seq -f '%04g' 0 999); do printf 'card B file_%s.txt' "$i" > "file_$i.txt"; done)
  put_in_card "$cards/a"
  if drive_at card-a-kill 'Q:\DCIM\100CAMERA' "$cards/appdata"; then
    put_in_card "$cards/b"
    if ! drive_at card-b 'Q:\DCIM\100CAMERA' "$cards/appdata" || ! card_b_untouched "$cards/b/$camera"; then
      failures+=(card-b)
    fi
    put_in_card "$cards/a"
    if ! drive_at card-a-again 'Q:\DCIM\100CAMERA' "$cards/appdata" || \
       ! all_back card-a-again "$cards/a/$camera" "$cards/appdata"; then
      failures+=(card-a-again)
    fi
  else
    failures+=(card-a-kill)
  fi
  rm -f "$card_drive"
fi

if [ "${#failures[@]}" -gt 0 ]; then
  echo "End-to-end cases that failed: ${failures[*]}"
  exit 1
fi
echo "End-to-end check passed."
