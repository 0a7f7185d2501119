#!/usr/bin/env bash
# Draws the program icon app/Dezorur.ico from its sources in app/icon/, and the designer's check pictures
# app/icon/renders/Dezorur-<size>.png. The .ico and the pictures are kept in the repository, so a build
# needs none of these tools; run this after changing a drawing, and look at the pictures.
#
# Every size comes from the drawing whose pixel grid it fits whole, so no size is a blurred scaling of
# another: 16, 20, 24 and 32 are drawn by hand pixel by pixel (Dezorur-16/20/24/32.svg), 40 and 48 are
# the 20 and 24 drawings at twice the size (their round corners cut on the finer grid), and 64 and 256
# come from the master drawing Dezorur.svg. app/icon/README.md describes the shapes they share.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ICON="$ROOT/app/icon"
RENDERS="$ICON/renders"
for tool in rsvg-convert convert compare identify wrestool icotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: bash scripts/install-deps.sh installs it." >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
render() {  # drawing, size
  rsvg-convert --width "$2" --height "$2" --format png --output "$work/$2.png" "$ICON/$1"
}
render Dezorur-16.svg 16
for size in 20 40; do render Dezorur-20.svg "$size"; done
for size in 24 48; do render Dezorur-24.svg "$size"; done
render Dezorur-32.svg 32
for size in 64 256; do render Dezorur.svg "$size"; done

# The 32-pixel drawing is the master taken at pixel centres: they must not drift apart.
sed 's/<svg /<svg shape-rendering="crispEdges" /' "$ICON/Dezorur.svg" >"$work/master-crisp.svg"
rsvg-convert --width 32 --height 32 --format png --output "$work/master-32.png" "$work/master-crisp.svg"
if ! differing="$(compare -metric AE "$work/32.png" "$work/master-32.png" null: 2>&1)" || [ "$differing" != 0 ]; then
  echo "Dezorur-32.svg and Dezorur.svg (at pixel centres) differ in $differing pixels." >&2
  exit 1
fi

# The pixel drawings have no blended pixels: every pixel is fully opaque or fully transparent.
for size in 16 20 24 32 40 48; do
  partial="$(convert "$work/$size.png" -alpha extract -fill black -opaque white -format '%[fx:mean>0]' info:)"
  if [ "$partial" != 0 ]; then echo "The $size-pixel image has partly transparent pixels." >&2; exit 1; fi
done

# Largest first is the order Windows' own icons use; every entry keeps its 8-bit alpha channel.
pngs=()
for size in 256 64 48 40 32 24 20 16; do pngs+=("$work/$size.png"); done
convert "${pngs[@]}" +set date:create +set date:modify "$ROOT/app/Dezorur.ico"
identify "$ROOT/app/Dezorur.ico"

# ---- The check pictures ----
# Each size on a light and a dark background (Windows' light and dark Explorer): the icon at 100 % beside
# a few stock icons at 100 %, then all of them at 800 %, nearest neighbour, so every pixel shows. The
# 256-pixel size, drawn smooth from the master, is shown at 100 % only (at 800 % it alone would be
# megabytes). The stock icons are Wine's own (shell32.dll: folder, document, computer), the ones this
# machine has; they are not Windows' icons. Wine has them at 16, 32, 48 and 256 pixels; at the other
# sizes they are scaled down from the next larger one, as Windows does when an icon lacks a size.
shell32=""
for candidate in /usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll \
                 /usr/lib/wine/x86_64-windows/shell32.dll /usr/lib/x86_64-linux-gnu/wine/i386-windows/shell32.dll; do
  if [ -f "$candidate" ]; then shell32="$candidate"; break; fi
done
[ -n "$shell32" ] || { echo "Wine's shell32.dll is missing: bash scripts/install-deps.sh installs Wine." >&2; exit 1; }
stock_ids=(4 1 16)
for id in "${stock_ids[@]}"; do
  mkdir -p "$work/stock-$id"
  wrestool --extract --type=14 --name="$id" "$shell32" >"$work/stock-$id.ico"
  icotool --extract --output="$work/stock-$id" "$work/stock-$id.ico"
done
stock() {  # id, size: prints a PNG of that stock icon at that size
  # icotool names each image ..._<width>x<height>x<bits>.png: take the smallest at least this large, the
  # most colours first.
  local id="$1" size="$2" best
  best="$(for file in "$work/stock-$id"/*.png; do
            dims="${file##*_}"; dims="${dims%.png}"
            echo "${dims%%x*} ${dims##*x} $file"
          done | awk -v size="$size" '$1 >= size' | sort -k1,1n -k2,2nr | head -n 1 | cut -d' ' -f3-)"
  convert "$best" -resize "${size}x${size}" -depth 8 "$work/stock-$id-$size.png"
  echo "$work/stock-$id-$size.png"
}
mkdir -p "$RENDERS"
for size in 16 20 24 32 40 48 64 256; do
  zoom=8
  if [ "$size" -gt 64 ]; then zoom=1; fi
  big=$(( size * zoom ))
  gap=$(( size > 32 ? 32 : size ))
  stocks=()
  for id in "${stock_ids[@]}"; do stocks+=("$(stock "$id" "$size")"); done
  rows=()
  for background in '#f3f3f3' '#202020'; do
    # 100 %: the icon and the stock icons side by side, as a list shows them.
    convert -size "$(( (size + gap) * 4 + gap ))x$(( big + 2 * gap ))" "xc:$background" \
      "$work/$size.png" -geometry "+$gap+$gap" -composite \
      "${stocks[0]}" -geometry "+$(( gap + (size + gap) ))+$gap" -composite \
      "${stocks[1]}" -geometry "+$(( gap + 2 * (size + gap) ))+$gap" -composite \
      "${stocks[2]}" -geometry "+$(( gap + 3 * (size + gap) ))+$gap" -composite \
      "$work/small-$size-${#rows[@]}.png"
    tiles=("$work/small-$size-${#rows[@]}.png")
    [ "$zoom" -gt 1 ] || { rows+=("$work/small-$size-${#rows[@]}.png"); continue; }
    for image in "$work/$size.png" "${stocks[@]}"; do
      tile="$work/tile-$size-${#tiles[@]}.png"
      convert -size "$(( big + gap ))x$(( big + 2 * gap ))" "xc:$background" \
        \( "$image" -scale "$(( zoom * 100 ))%" \) -geometry "+0+$gap" -composite "$tile"
      tiles+=("$tile")
    done
    row="$work/row-$size-${#rows[@]}.png"
    convert "${tiles[@]}" +append "$row"
    rows+=("$row")
  done
  convert "${rows[@]}" -append +repage -strip -define png:exclude-chunks=date,time -quality 95 \
    "$RENDERS/Dezorur-$size.png"
done
ls -l "$RENDERS"
