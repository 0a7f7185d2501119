#!/usr/bin/env bash
# Installs what is missing, builds the program (only the program: the test command builds the tests
# and benchmarks) and starts it under Wine.
# Without a display the program runs on a virtual one and a screenshot is saved instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
# A first run makes the Wine prefix while the compiler works; both take a while.
create_wine_prefix >/dev/null &
prefix_maker=$!
configure_and_build "$BUILD_DIR" "$GCC_TOOLCHAIN" OFF dezorur_exe
wait "$prefix_maker"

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
