# Shared settings for the build, run, test and bench scripts (sourced, not run).
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The program as shipped (run, benchmarks, screenshots): a plain Release build with GCC.
BUILD_DIR="${DEZORUR_BUILD_DIR:-$ROOT/build}"
export WINEPREFIX="${DEZORUR_WINEPREFIX:-$BUILD_DIR/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="
APP_EXE="$BUILD_DIR/app/Tamberly File Dezorur.exe"
GCC_TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64.cmake"
CLANG_TOOLCHAIN="$ROOT/cmake/mingw-w64-x86_64-clang.cmake"

# configure_and_build [build folder] [toolchain file] [checked: ON for the test builds' checks] [targets...]
# Builds the given targets, or every target when none is given.
configure_and_build() {
  local dir="${1:-$BUILD_DIR}" toolchain="${2:-$GCC_TOOLCHAIN}" checked="${3:-OFF}"
  cmake -S "$ROOT" -B "$dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release \
    -DDEZORUR_CHECKED="$checked" \
    -DDEZORUR_WINEPREFIX="$WINEPREFIX"
  cmake --build "$dir" -j "$(nproc)" ${4:+--target "${@:4}"}
}

# Starts a virtual X display of the given screen (default 1280x1024x24) unless DEZORUR_USE_DISPLAY is set
# and no screen is asked for; XVFB_PID is empty when none was started.
XVFB_PID=""
start_virtual_display() {  # [screen]
  local screen="${1:-1280x1024x24}"
  if [ -z "${1:-}" ] && [ -n "${DEZORUR_USE_DISPLAY:-}" ] && [ -n "${DISPLAY:-}" ]; then return 0; fi
  local number
  for number in $(seq 91 190); do
    if [ ! -e "/tmp/.X${number}-lock" ] && [ ! -e "/tmp/.X11-unix/X${number}" ]; then
      Xvfb ":${number}" -screen 0 "$screen" -nolisten tcp >/dev/null 2>&1 &
      XVFB_PID=$!
      export DISPLAY=":${number}"
      local tries
      for tries in $(seq 1 50); do
        [ -e "/tmp/.X11-unix/X${number}" ] && return 0
        sleep 0.1
      done
      return 0
    fi
  done
  echo "No free X display number for Xvfb." >&2
  return 1
}

stop_virtual_display() {
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  XVFB_PID=""
}

# Creates the private prefix unless it is there already.
create_wine_prefix() {
  mkdir -p "$WINEPREFIX"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Creating the private Wine prefix in $WINEPREFIX ..."
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# Creates the private prefix once and keeps one wineserver alive for this prefix.
start_wine() {
  create_wine_prefix
  # A server left running for this prefix (by an earlier manual run) serves just as well.
  wineserver -p 2>/dev/null || true
  # Start Wine's own services now, with no pipes of ours: a service started by the first test would
  # hold CTest's output pipe open and CTest would wait for it forever.
  "$ROOT/cmake/wine-run.sh" wineboot </dev/null >/dev/null 2>&1 || true
}

stop_wine() {
  wineserver -k >/dev/null 2>&1 || true
}

# Test programs show real windows on a display with no window manager, where Wine waits two seconds for
# a window manager each time one of its managed windows is hidden or destroyed. The test programs'
# windows are made unmanaged (a per-program Wine setting in the private prefix), which skips the wait.
unmanage_test_windows() {  # [build folder]
  local dir="${1:-$BUILD_DIR}"
  local reg="$dir/unmanaged-test-windows.reg" program
  printf 'REGEDIT4\n' > "$reg"
  for program in "$dir"/tests/*Tests.exe; do
    [ -e "$program" ] || continue
    printf '\n[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\X11 Driver]\n"Managed"="N"\n' \
      "$(basename "$program")" >> "$reg"
  done
  "$ROOT/cmake/wine-run.sh" regedit /S "Z:$(echo "$reg" | tr / '\\')" </dev/null >/dev/null 2>&1 || true
}
