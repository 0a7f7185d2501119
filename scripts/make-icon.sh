#!/usr/bin/env bash
# Draws the program icon app/Dezorur.ico from its sources in app/icon/: every size from the drawing whose
# grid it fits whole (32, 64 and 256 from the 32-unit drawing, 16, 20 and 40, 24 and 48 from the small
# ones), so no size is a blurred scaling of another. The .ico is kept in the
# repository, so a build needs neither tool; run this after changing a drawing.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: bash scripts/install-deps.sh installs it." >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
render() {  # drawing, size
  rsvg-convert --width "$2" --height "$2" --format png --output "$work/$2.png" "$ROOT/app/icon/$1"
}
for size in 32 64 256; do render Dezorur.svg "$size"; done
render Dezorur-16.svg 16
for size in 20 40; do render Dezorur-20.svg "$size"; done
for size in 24 48; do render Dezorur-24.svg "$size"; done

# Largest first is the order Windows' own icons use; every entry keeps its 8-bit alpha channel.
pngs=()
for size in 256 64 48 40 32 24 20 16; do pngs+=("$work/$size.png"); done
convert "${pngs[@]}" +set date:create +set date:modify "$ROOT/app/Dezorur.ico"
identify "$ROOT/app/Dezorur.ico"
