#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine on a virtual display.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build

cleanup() { stop_wine; stop_virtual_display; }
trap cleanup EXIT
start_virtual_display
start_wine
unmanage_test_windows

cd "$BUILD_DIR"
ctest --output-on-failure --timeout 1200 "$@"
