#!/usr/bin/env bash
# Installs whatever the build, the tests and the release (scripts/package.sh, scripts/make-icon.sh)
# need on Debian 12 and is not there yet.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
for pkg in cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64 \
           clang lld wine wine64 xvfb xdotool x11-utils imagemagick googletest nsis zip librsvg2-bin python3 \
           python3-yaml python3-jsonschema osslsigncode openssl \
           icoutils fonts-wine; do
  have_pkg "$pkg" || need+=("$pkg")
done
if [ "${#need[@]}" -eq 0 ]; then
  exit 0
fi
echo "Installing: ${need[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${need[@]}"
