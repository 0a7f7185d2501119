#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program under Wine.
# Without a display the program runs on a virtual one and a screenshot is saved instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build

if [ ! -f "$APP_EXE" ]; then
  echo "Built the engine library, tests and benchmarks in $BUILD_DIR; the window is not built yet."
  exit 0
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  start_wine
  trap stop_wine EXIT
  "$ROOT/cmake/wine-run.sh" "$APP_EXE" "$@"
  exit 0
fi

trap 'stop_wine; stop_virtual_display' EXIT
start_virtual_display
start_wine
"$ROOT/cmake/wine-run.sh" "$APP_EXE" "$@" &
app=$!
for tries in $(seq 1 100); do
  xdotool search --name "Tamberly File Dezorur" >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1
shot="$BUILD_DIR/screenshot.png"
import -window root "$shot"
echo "No display here: the program ran on a virtual display; its screenshot is $shot"
kill "$app" 2>/dev/null || true
