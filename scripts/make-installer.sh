#!/usr/bin/env bash
# Makes the Windows installer from a build folder with NSIS (packaging/Installer.nsi), with the build's
# program (stripped at build time; its .debug file stays in the build folder) and pictures drawn from the icon.
# make-installer.sh <build folder> <output folder> [version]
# The version defaults to the build's own (CMake's project version); the installer tests give an older
# one to install something to upgrade. Prints the installer's path. Beside the installer it leaves the
# user guide's page and the program as shipped (signed when a certificate is given: packaging/sign-file.sh
# signs the program, the uninstaller and the installer), for scripts/package.sh's zip.
# Every file time in the installer is SOURCE_DATE_EPOCH, by default the time of the commit, so one
# commit gives the same installer wherever and whenever it is made.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null)" || {
    echo "Not a git clone: set SOURCE_DATE_EPOCH to the release's time (seconds since 1970)." >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH
build="$1"; out="$2"
version="${3:-$(cat "$build/version.txt")}"
program="$build/app/Tamberly File Dezorur.exe"
[ -f "$program" ] || { echo "No program in $build: build the dezorur_exe target first." >&2; exit 1; }
command -v makensis >/dev/null 2>&1 || { echo "makensis is missing: bash scripts/install-deps.sh installs it." >&2; exit 1; }

mkdir -p "$out"
out="$(cd "$out" && pwd)"
guide="$out/User Guide.html"
shipped="$out/Tamberly File Dezorur.exe"
python3 "$ROOT/scripts/guide-to-html.py" "$ROOT/docs/user-guide.md" "$guide"
cp "$program" "$shipped"
sign="$ROOT/packaging/sign-file.sh"
signing=()
if [ -n "${DEZORUR_SIGN_PKCS12:-}" ]; then
  # Stops here, saying why, when the certificate cannot be used.
  bash "$sign" --check
  bash "$sign" "$shipped"
  signing=("-DSIGN_SCRIPT=$sign")
else
  echo "No certificate given (DEZORUR_SIGN_PKCS12): the program and the installer are not signed." >&2
fi
# The pages' pictures are drawn from the icon each time, so they always show the current one.
pictures="$(mktemp -d)"
trap 'rm -rf "$pictures"' EXIT
bash "$ROOT/packaging/make-installer-pictures.sh" "$pictures"
# NSIS stores each packed file's time and sets it on the installed copy: the commit's time, not the build's.
touch -d "@$SOURCE_DATE_EPOCH" "$guide" "$shipped" "$pictures"/*
chmod 644 "$guide" "$shipped"
installer="$out/Tamberly-File-Dezorur-$version-setup.exe"
makensis -V2 -NOCD \
  "-DVERSION=$version" "-DPROGRAM_EXE=$shipped" "-DGUIDE=$guide" "-DICON=$ROOT/app/Dezorur.ico" \
  "-DPICTURES=$pictures" "-DOUTFILE=$installer" "${signing[@]}" "$ROOT/packaging/Installer.nsi" >&2
echo "$installer"
