#!/usr/bin/env bash
# Builds the program, starts it on a virtual display with a holiday folder in the Pictures folder of a
# Wine user, and saves pictures of the real window into docs/: the README's main window at 96 and
# 144 DPI, and the user guide's pictures of a problem row, a template's preview, the confirmation before
# a rename, and the status after an undo.
# Uses a Wine prefix of its own (user "Alex"), so that neither the DPI change nor the renaming reaches
# the tests' prefix, and so the pictures show a folder a user would have: C:\users\Alex\Pictures\Holiday.
set -euo pipefail
export DEZORUR_WINEPREFIX="${DEZORUR_WINEPREFIX:-${DEZORUR_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}/wineprefix-screenshots}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build "$BUILD_DIR" "$GCC_TOOLCHAIN" OFF dezorur_exe ScreenshotDriver
DRIVER="$BUILD_DIR/tests/ScreenshotDriver.exe"

# Wine names the profile folder after USER; a prefix made for another user is made again.
export USER=Alex LOGNAME=Alex
if [ -d "$WINEPREFIX/drive_c/users" ] && [ ! -d "$WINEPREFIX/drive_c/users/$USER" ]; then rm -rf "$WINEPREFIX"; fi
cleanup() { stop_wine; stop_virtual_display; }
trap cleanup EXIT
unset DEZORUR_USE_DISPLAY
start_virtual_display
start_wine

# Wine links the profile's Pictures folder to the Linux home folder: make it a folder of the prefix, so
# the sample files never land in a real home.
pictures="$WINEPREFIX/drive_c/users/$USER/Pictures"
if [ -L "$pictures" ]; then rm "$pictures"; fi
sample="$pictures/Holiday"
rm -rf "$sample"
# No undo logs from an earlier run: after the undo below, Undo Last has nothing left to offer.
rm -rf "$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Tamberly"
mkdir -p "$sample"

# Sample files with sizes and dates of their own. "Sunset_004.jpg" is on disk but not on the list, so
# the fourth entry shows in dark red that its new name is already taken.
make_file() {  # name, size in bytes, date
  head -c "$2" /dev/zero > "$sample/$1"
  touch -d "$3" "$sample/$1"
}
make_file "Beach.jpg" 2457600 "2025-07-14 10:32"
make_file "Harbour at dawn.jpg" 3145728 "2025-07-15 06:05"
make_file "Market.jpg" 1887436 "2025-07-15 11:47"
make_file "Sunset.jpg" 2831155 "2025-07-16 20:58"
make_file "Sunset_004.jpg" 2202009 "2025-07-16 21:03"
make_file "Notes.txt" 1536 "2025-07-17 09:12"
make_file "Old town.jpg" 4194304 "2025-07-18 15:40"
listed=("Beach.jpg" "Harbour at dawn.jpg" "Market.jpg" "Sunset.jpg" "Notes.txt" "Old town.jpg")
arguments=()
for name in "${listed[@]}"; do arguments+=("C:\\users\\$USER\\Pictures\\Holiday\\$name"); done

wine_run() { "$ROOT/cmake/wine-run.sh" "$@" </dev/null; }
set_dpi() { wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1; }
drive() { wine_run "$DRIVER" "$@"; }

APP=""
MAIN_WINDOW=""
start_program() {
  wine_run "$APP_EXE" "${arguments[@]}" >/dev/null 2>&1 &
  APP=$!
  local tries
  MAIN_WINDOW=""
  for tries in $(seq 1 100); do
    MAIN_WINDOW="$(xdotool search --name '^Tamberly File Dezorur$' 2>/dev/null | head -1 || true)"
    [ -n "$MAIN_WINDOW" ] && break
    sleep 0.2
  done
  if [ -z "$MAIN_WINDOW" ]; then echo "The window did not appear." >&2; return 1; fi
  sleep 2
}

stop_program() {
  kill "$APP" 2>/dev/null || true
  wait "$APP" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
}

shoot_window() {  # output file: the main window alone
  import -window "$MAIN_WINDOW" "$1"
  echo "Saved $1"
}

# The screen area of the main window, with whatever the program shows over it (a message box).
shoot_screen_over_window() {  # output file
  local geometry x y width height
  geometry="$(xdotool getwindowgeometry --shell "$MAIN_WINDOW")"
  x="$(echo "$geometry" | sed -n 's/^X=//p')"; y="$(echo "$geometry" | sed -n 's/^Y=//p')"
  width="$(echo "$geometry" | sed -n 's/^WIDTH=//p')"; height="$(echo "$geometry" | sed -n 's/^HEIGHT=//p')"
  import -window root -crop "${width}x${height}+${x}+${y}" +repage "$1"
  echo "Saved $1"
}

mkdir -p "$ROOT/docs"

# The README's pictures, and the guide's problem row: the default template meets Sunset_004.jpg.
set_dpi 144
start_program
shoot_window "$ROOT/docs/main-window-144dpi.png"
stop_program
set_dpi 96
start_program
shoot_window "$ROOT/docs/main-window-96dpi.png"
cp "$ROOT/docs/main-window-96dpi.png" "$ROOT/docs/guide-problem-row.png"

# The guide: a template's preview, the confirmation, and the status after renaming and undoing.
drive template 'Holiday_<n>'
sleep 1
shoot_window "$ROOT/docs/guide-preview.png"
drive press 1012
drive wait-box
sleep 1
shoot_screen_over_window "$ROOT/docs/guide-confirm.png"
drive answer-box
drive wait-summary '6 files - 0 to rename - 0 problems'
drive press 1011
drive wait-box
drive answer-box
drive wait-summary '6 files - 6 to rename - 0 problems'
sleep 3
shoot_window "$ROOT/docs/guide-after-undo.png"
stop_program
ls "$sample"
