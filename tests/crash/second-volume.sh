#!/usr/bin/env bash
# Gives the tests' Wine prefix a second volume: drive R: maps to a folder of its own beside the prefix's
# drive C:, so that the crash tests can run a batch across two volumes. Safe to run again.
set -euo pipefail
prefix="${1:-${WINEPREFIX:?the Wine prefix is needed}}"
mkdir -p "$prefix/dosdevices" "$prefix/second-volume"
ln -sfn ../second-volume "$prefix/dosdevices/r:"
