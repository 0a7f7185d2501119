#!/usr/bin/env bash
# Builds the program, starts it on a virtual display with a holiday folder in the Pictures folder of a
# Wine user, and saves pictures of the real window, with its frame and title bar, into docs/: the README's
# main window at 96 and 144 DPI, and the user guide's pictures of a template's preview, the confirmation
# before a rename, the grey rows after it, the status after an undo, and a problem text read in full in a
# widened column.
# Uses a Wine prefix of its own (user "Alex"), so that neither the DPI change nor the renaming reaches the
# tests' prefix, and so the pictures show the folder a Windows user has: C:\Users\Alex\Pictures\Holiday.
# Every program of the prefix runs in one Wine virtual desktop, where Wine draws the windows' frames itself
# (with no window manager there would be none); each picture is the screen area of the main window's frame.
set -euo pipefail
export DEZORUR_WINEPREFIX="${DEZORUR_WINEPREFIX:-${DEZORUR_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}/wineprefix-screenshots}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build "$BUILD_DIR" "$GCC_TOOLCHAIN" OFF dezorur_exe ScreenshotDriver
DRIVER="$BUILD_DIR/tests/ScreenshotDriver.exe"

# Wine names the profile folder after USER.
export USER=Alex LOGNAME=Alex
profile="$WINEPREFIX/drive_c/Users/$USER"
# A prefix of an older layout (another user, or the lowercase "users" Wine makes) is made again.
if [ -e "$WINEPREFIX" ] && { [ ! -d "$profile" ] || [ -e "$WINEPREFIX/drive_c/users" ]; }; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi

cleanup() { stop_wine; stop_virtual_display; }
trap cleanup EXIT
# A screen larger than the tests' one: at 144 DPI the window is 1350 pixels wide.
start_virtual_display 1600x1000x24

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  create_wine_prefix
  # Windows calls the profiles' folder "Users", Wine "users"; Wine finds either spelling, and the
  # registry's paths are made to read as on Windows (with the server stopped, which writes them).
  mv "$WINEPREFIX/drive_c/users" "$WINEPREFIX/drive_c/Users"
  sed -i -e 's/C:\\\\users\\\\/C:\\\\Users\\\\/g' -e 's/"C:\\\\users"/"C:\\\\Users"/g' \
    "$WINEPREFIX/system.reg" "$WINEPREFIX/user.reg" "$WINEPREFIX/userdef.reg"
  # Wine's own fonts, as in a Windows prefix: Marlett draws the title bar's buttons, Tahoma the text.
  cp /usr/share/wine/fonts/marlett.ttf /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf \
    "$WINEPREFIX/drive_c/windows/Fonts/"
fi

# Wine links the profile's folders (Desktop, Pictures, ...) to the Linux home folder: make them folders of
# the prefix, so that the sample files never land in a real home and the desktop shows no home's files.
for folder in "$profile"/*; do
  if [ -L "$folder" ]; then rm "$folder"; mkdir "$folder"; fi
done
sample="$profile/Pictures/Holiday"
rm -rf "$sample"
# No undo logs from an earlier run: after the undo below, Undo Last has nothing left to offer.
rm -rf "$profile/AppData/Roaming/Tamberly"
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
for name in "${listed[@]}"; do arguments+=("C:\\Users\\$USER\\Pictures\\Holiday\\$name"); done

wine_run() { "$ROOT/cmake/wine-run.sh" "$@" </dev/null; }
drive() { wine_run "$DRIVER" "$@"; }

# The DPI and the size of the virtual desktop (a little larger than the window at that DPI). Wine makes
# the desktop when its server starts, so the server starts again with the new settings.
set_screen() {  # DPI, desktop size WxH
  start_wine
  wine_run reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  wine_run reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine_run reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$2" /f >/dev/null 2>&1
  stop_wine
  wineserver -w
  start_wine
}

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
  stop_wine
  wineserver -w
}

# Where an X window is on the screen and its size, as "x y width height" (xdotool reports a window inside
# the desktop's window at twice its offset).
window_area() {  # X window id
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
                           /^ *Width:/ {w = $NF} /^ *Height:/ {h = $NF} END {print x, y, w, h}'
}

# The screen area of the main window's frame, with whatever the program shows over it (a message box).
shoot() {  # output file
  local x y width height
  read -r x y width height <<<"$(window_area "$MAIN_WINDOW")"
  import -window root -crop "${width}x${height}+${x}+${y}" +repage -strip -define png:exclude-chunks=date,time "$1"
  echo "Saved $1 (${width}x${height}, $(stat -c %s "$1") bytes)"
}

# Drags the divider right of a column's header with the X mouse, as a user widens the column. Wine's
# screen is the virtual desktop's window.
widen_column() {  # column, pixels
  local desktop left top x y width to step
  desktop="$(xdotool search --name ' - Wine desktop$' 2>/dev/null | head -1)"
  read -r left top _ <<<"$(window_area "$desktop")"
  read -r x y width <<<"$(drive header-edge "$1" | tr -d '\r')"
  x=$((left + x))
  y=$((top + y))
  to=$((x + $2))
  xdotool mousemove "$x" "$y"
  sleep 0.3
  xdotool mousedown 1
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $((x + $2 * step / 8)) "$y"
    sleep 0.05
  done
  xdotool mouseup 1
  # Away from the divider, so that the picture shows no resizing cursor.
  xdotool mousemove "$to" $((y + 300))
  drive wait-column-width "$1" $((width + $2))
  drive repaint
}

mkdir -p "$ROOT/docs"

# The README's pictures, and the guide's problem row: the default template meets Sunset_004.jpg.
set_screen 144 1400x900
start_program
shoot "$ROOT/docs/main-window-144dpi.png"
stop_program
set_screen 96 1000x640
start_program
shoot "$ROOT/docs/main-window-96dpi.png"
cp "$ROOT/docs/main-window-96dpi.png" "$ROOT/docs/guide-problem-row.png"

# The guide: a template's preview, the confirmation, the grey rows after renaming, and the status after
# the undo.
drive template 'Holiday_<n>'
drive wait-summary '6 files - 6 to rename - 0 problems'
sleep 1
shoot "$ROOT/docs/guide-preview.png"
drive press 1012
drive wait-box
sleep 1
shoot "$ROOT/docs/guide-confirm.png"
drive answer-box
drive wait-summary '6 files - 0 to rename - 0 problems'
sleep 1
shoot "$ROOT/docs/guide-after-rename.png"
drive press 1011
drive wait-box
drive answer-box
drive wait-summary '6 files - 6 to rename - 0 problems'
sleep 3
shoot "$ROOT/docs/guide-after-undo.png"
stop_program

# The guide: the problem text read in full once the New Name column (the third) is wider.
start_program
widen_column 2 150
sleep 1
shoot "$ROOT/docs/guide-wide-column.png"
stop_program
ls "$sample"
