#!/usr/bin/env bash
# Builds the release into dist/: a portable zip (the program and its user guide) and an installer, both
# named with the version kept in CMake's project(VERSION ...), and SHA256SUMS with the checksums of both.
# Both carry the program without its debug information, which the build keeps beside it
# ("Tamberly File Dezorur.debug") for reading crash dumps.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/install-deps.sh"
configure_and_build "$BUILD_DIR" "$GCC_TOOLCHAIN" OFF dezorur_exe
version="$(cat "$BUILD_DIR/version.txt")"
dist="$ROOT/dist"
mkdir -p "$dist"

installer="$(bash "$ROOT/scripts/make-installer.sh" "$BUILD_DIR" "$dist")"

# The zip holds the two files at its top, as "Extract All" makes a folder for them anyway.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
cp "$APP_EXE" "$stage/Tamberly File Dezorur.exe"
mv "$dist/User Guide.html" "$stage/User Guide.html"
zipfile="$dist/Tamberly-File-Dezorur-$version-portable.zip"
rm -f "$zipfile"
(cd "$stage" && zip -q -X -D "$zipfile" "Tamberly File Dezorur.exe" "User Guide.html")

# The checksums users compare a download with; file names only, so `sha256sum -c` runs in any folder
# that holds the downloads.
sums="$dist/SHA256SUMS"
(cd "$dist" && sha256sum "$(basename "$installer")" "$(basename "$zipfile")" > "$sums")

echo "Release $version:"
echo "  $zipfile"
echo "  $installer"
echo "  $sums"
echo "The program: $(stat -c %s "$APP_EXE") bytes; its debug information, not shipped: ${APP_EXE%.exe}.debug"
