#!/usr/bin/env bash
# Builds the release into dist/: a portable zip (the program and its user guide) and an installer, both
# named with the version kept in CMake's project(VERSION ...), and SHA256SUMS with the checksums of both.
# Both carry the program without its debug information, which the build keeps beside it
# ("Tamberly File Dezorur.debug") for reading crash dumps.
# The release is reproducible: one commit gives the same bytes of the program, the zip and the installer
# wherever the clone is and whenever it is built, as every time in them is the commit's
# (SOURCE_DATE_EPOCH; scripts/check-reproducible.sh checks it).
# With a certificate (DEZORUR_SIGN_PKCS12, DEZORUR_SIGN_PASSWORD_FILE: see packaging/sign-file.sh) the
# program, the uninstaller and the installer are signed.
# It also writes the manifests for winget (dist/winget/) and Scoop (dist/scoop/), whose download address
# is DEZORUR_DOWNLOAD_URL (the folder the two files are published in) and homepage DEZORUR_HOMEPAGE_URL.
# package.sh [--no-build]   --no-build packages the program already built in the build folder as it is
#                           (the installer test packages its own build so).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)" || {
    echo "Not a git clone: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)." >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
# zip writes local times: UTC makes them the same in every time zone.
export TZ=UTC

if [ "${1:-}" != "--no-build" ]; then
  bash "$ROOT/scripts/install-deps.sh"
  configure_and_build "$BUILD_DIR" "$GCC_TOOLCHAIN" OFF dezorur_exe
fi
version="$(cat "$BUILD_DIR/version.txt")"
dist="${DEZORUR_DIST_DIR:-$ROOT/dist}"
mkdir -p "$dist"

installer="$(bash "$ROOT/scripts/make-installer.sh" "$BUILD_DIR" "$dist")"

# The zip holds the two files at its top, as "Extract All" makes a folder for them anyway.
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
# make-installer.sh left the program as shipped (signed when the installer is) and the guide beside the
# installer. Fixed times, modes and order, and no extra fields (-X), make the same zip every time.
mv "$dist/Tamberly File Dezorur.exe" "$stage/Tamberly File Dezorur.exe"
mv "$dist/User Guide.html" "$stage/User Guide.html"
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
chmod 644 "$stage"/*
zipfile="$dist/Tamberly-File-Dezorur-$version-portable.zip"
rm -f "$zipfile"
(cd "$stage" && LC_ALL=C ls -1 | zip -q -X -D "$zipfile" -@)

# The checksums users compare a download with; file names only, so `sha256sum -c` runs in any folder
# that holds the downloads.
sums="$dist/SHA256SUMS"
(cd "$dist" && sha256sum "$(basename "$installer")" "$(basename "$zipfile")" > "$sums")

# Placeholders until the release has a home: the manifests are complete but point there.
download="${DEZORUR_DOWNLOAD_URL:-https://downloads.tamberly.example/file-dezorur/$version}"
homepage="${DEZORUR_HOMEPAGE_URL:-https://tamberly.example/file-dezorur}"
manifests="$(python3 "$ROOT/packaging/make-manifests.py" "$dist" "$version" "$installer" "$zipfile" \
  "$download" "$homepage" "$SOURCE_DATE_EPOCH")"

echo "Release $version:"
echo "  $zipfile"
echo "  $installer"
echo "  $sums"
echo "Manifests for $download:"
echo "$manifests" | sed 's/^/  /'
echo "The program: $(stat -c %s "$APP_EXE") bytes; its debug information, not shipped: ${APP_EXE%.exe}.debug"
