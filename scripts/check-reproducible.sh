#!/usr/bin/env bash
# Checks that the release is reproducible: clones the repository twice into two different temporary
# folders, makes the release in each (scripts/package.sh, unsigned) a minute apart and in two time zones,
# and compares the SHA-256 of the program, the portable zip and the installer, printing them.
# check-reproducible.sh [commit]    (default: HEAD; only committed work is cloned)
# Exit code 0 when all three are the same in both, 1 when any differs.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
commit="$(git -C "$ROOT" rev-parse "${1:-HEAD}")"
gap="${DEZORUR_REPRODUCIBLE_GAP:-60}"
work="$(mktemp -d /tmp/dezorur-reproducible.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# build <folder> <time zone>: a fresh clone of the commit, its release made with nothing from this shell.
build() {
  local clone="$1" zone="$2"
  git clone -q --no-local "$ROOT" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  echo "== Making the release in $clone (TZ=$zone)"
  env -u DEZORUR_BUILD_DIR -u DEZORUR_DIST_DIR -u DEZORUR_WINEPREFIX -u SOURCE_DATE_EPOCH \
      -u DEZORUR_SIGN_PKCS12 -u DEZORUR_SIGN_PASSWORD_FILE -u DEZORUR_SIGN_TIMESTAMP_URL TZ="$zone" \
      nice -n 10 bash "$clone/scripts/package.sh" > "$clone.log" 2>&1 || {
    tail -n 40 "$clone.log"; echo "Making the release in $clone failed."; exit 1; }
}

# hashes <clone>: "name sha256" for the program and the two release files.
hashes() {
  local clone="$1" file
  for file in "$clone/build/app/Tamberly File Dezorur.exe" "$clone"/dist/*-portable.zip "$clone"/dist/*-setup.exe; do
    printf '%s  %s\n' "$(sha256sum < "$file" | cut -d' ' -f1)" "$(basename "$file")"
  done
}

build "$work/first-clone" UTC
echo "== Waiting $gap seconds, so that any time taken from the clock differs"
sleep "$gap"
build "$work/second/clone" Pacific/Kiritimati
hashes "$work/first-clone" > "$work/first.sha256"
hashes "$work/second/clone" > "$work/second.sha256"
echo "Commit $commit"
echo "First build ($work/first-clone):"; sed 's/^/  /' "$work/first.sha256"
echo "Second build ($work/second/clone):"; sed 's/^/  /' "$work/second.sha256"
if cmp -s "$work/first.sha256" "$work/second.sha256"; then
  echo "Reproducible: the three files are the same in both builds."
else
  echo "NOT reproducible:"; diff "$work/first.sha256" "$work/second.sha256" || true
  exit 1
fi
