#!/usr/bin/env bash
# Runs one Windows program under Wine with the project's private prefix.
# WINEPREFIX must point into the build folder (CTest sets it for every test).
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX must name the private prefix in the build folder}"
export WINEPREFIX
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"
if command -v wine64 >/dev/null 2>&1; then exec wine64 "$@"; fi
exec wine "$@"
