#!/usr/bin/env bash
# Installs what is missing, then builds everything twice, with GCC and with clang, both with the test
# builds' checks (standard library assertions, undefined-behaviour traps), and runs every test of each
# build under Wine on a virtual display. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"

cleanup() { stop_wine; stop_virtual_display; }
trap cleanup EXIT
start_virtual_display
start_wine

# run_suite <build folder> <toolchain file> [ctest arguments...]
run_suite() {
  local dir="$1" toolchain="$2"
  shift 2
  configure_and_build "$dir" "$toolchain" ON
  unmanage_test_windows "$dir"
  (cd "$dir" && ctest --output-on-failure --timeout 1200 "$@")
}

run_suite "$ROOT/build-test-gcc" "$GCC_TOOLCHAIN" "$@"
run_suite "$ROOT/build-test-clang" "$CLANG_TOOLCHAIN" "$@"
