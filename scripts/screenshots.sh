#!/usr/bin/env bash
# Builds the program, starts it on a virtual display with a small sample folder on its command line,
# and saves screenshots of the real window at 96 and 144 DPI into docs/.
# Uses a Wine prefix of its own, so that the DPI change never reaches the tests' prefix.
set -euo pipefail
export DEZORUR_WINEPREFIX="${DEZORUR_WINEPREFIX:-${DEZORUR_BUILD_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}/wineprefix-screenshots}"
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build

sample="$(mktemp -d /tmp/Holiday-XXXX)"
cleanup() { stop_wine; stop_virtual_display; rm -rf "$sample"; }
trap cleanup EXIT
unset DEZORUR_USE_DISPLAY
start_virtual_display
start_wine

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
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
arguments=()
for name in "${listed[@]}"; do arguments+=("$(winpath "$sample/$name")"); done

set_dpi() {
  "$ROOT/cmake/wine-run.sh" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

shoot() {  # dpi, output file
  set_dpi "$1"
  "$ROOT/cmake/wine-run.sh" "$APP_EXE" "${arguments[@]}" >/dev/null 2>&1 &
  local app=$! window="" tries
  for tries in $(seq 1 100); do
    window="$(xdotool search --name '^Tamberly File Dezorur$' 2>/dev/null | head -1 || true)"
    [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 2
  if [ -z "$window" ]; then echo "The window did not appear at $1 DPI." >&2; kill "$app" 2>/dev/null || true; return 1; fi
  import -window "$window" "$2"
  echo "Saved $2"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p
}

mkdir -p "$ROOT/docs"
shoot 96 "$ROOT/docs/main-window-96dpi.png"
shoot 144 "$ROOT/docs/main-window-144dpi.png"
set_dpi 96
