#!/usr/bin/env bash
# Builds and runs every benchmark program under Wine and prints its figures (bench.sh Name: just that one).
# A benchmark X may come with bench/X.fixture.sh, which makes its big fixtures from the Linux side
# (creating many files under Wine is slow); the program gets the fixture folder as a Windows path.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build
trap 'stop_wine; stop_virtual_display; rm -rf "$BUILD_DIR/bench-fixtures"' EXIT
start_virtual_display
start_wine

# The readers' soak (ReaderSoak) takes minutes: it runs only when named.
for exe in "$BUILD_DIR"/bench/*Bench.exe "$BUILD_DIR"/bench/ReaderSoak.exe; do
  name="$(basename "$exe" .exe)"
  if [ -n "${1:-}" ] && [ "$name" != "$1" ]; then continue; fi
  if [ -z "${1:-}" ] && [ "$name" = "ReaderSoak" ]; then continue; fi
  fixtures="$BUILD_DIR/bench-fixtures/$name"
  rm -rf "$fixtures"; mkdir -p "$fixtures"
  if [ -f "$ROOT/bench/$name.fixture.sh" ]; then bash "$ROOT/bench/$name.fixture.sh" "$fixtures"; fi
  echo "== $name"
  "$ROOT/cmake/wine-run.sh" "$exe" "Z:$(echo "$fixtures" | tr / '\\')"
  rm -rf "$fixtures"
done

# The power-cut sweep over every state a cut can leave (the test suite runs a sample of it).
if [ -z "${1:-}" ] || [ "$1" = "PowerCutSweep" ]; then
  echo "== PowerCutSweep (every state)"
  bash "$ROOT/tests/crash/second-volume.sh" "$WINEPREFIX"
  DEZORUR_CRASH_SWEEP=all "$ROOT/cmake/wine-run.sh" "$BUILD_DIR/tests/PowerCutSweepTests.exe"
fi
