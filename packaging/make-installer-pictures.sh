#!/usr/bin/env bash
# Draws the installer's two pictures from the program icon's drawings in app/icon, so they follow the icon
# whenever it is redrawn (scripts/make-installer.sh runs this for every installer it makes):
#   Welcome.bmp  164x314  the side picture of the Welcome and Finish pages: the icon on a blue like its tile,
#                         over a fading list of old names of every length turning into even new names
#   Header.bmp   150x57   the picture at the right of the other pages' white header: the icon alone
# and each again drawn at 150 % and 200 % (Welcome-150.bmp 246x471, Header-150.bmp 225x86, Welcome-200.bmp
# 328x628, Header-200.bmp 300x114): the DPI-aware installer shows the set made for the screen's scale, so
# the pictures stay sharp instead of being blown up. All are 24-bit BMPs without alpha, the only kind NSIS's
# pages show.
# make-installer-pictures.sh <output folder>
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:?usage: make-installer-pictures.sh <output folder>}"
for tool in rsvg-convert convert; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing: bash scripts/install-deps.sh installs it." >&2; exit 1; }
done
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The master drawing (a 32-unit grid with some half units) at 128, 192 and 256 px, four to eight pixels a
# unit, so every straight edge lands on a whole pixel; for the header's 48, 72 and 96 px, the drawing made
# pixel by pixel for 24 px, at two to four times its size, when there is one.
icon_large="$ROOT/app/icon/Dezorur.svg"
icon_header="$ROOT/app/icon/Dezorur-24.svg"
[ -f "$icon_header" ] || icon_header="$icon_large"

# to_bmp <picture> <bmp>: 24 bits a pixel, no alpha, no colour profile or dates.
to_bmp() {
  convert "$1" -background white -alpha remove -alpha off -type TrueColor -strip "BMP3:$2"
}

# draw <scale in %> <suffix of the file names>: one set of pictures, laid out on the grid of 100 %.
draw() {
  local percent="$1" suffix="$2"
  # at <length at 100 %>: that length at this scale, rounded to a whole pixel.
  at() { echo $(( ($1 * percent + 50) / 100 )); }
  local side_width side_height icon header_width header_height header_icon
  side_width="$(at 164)" side_height="$(at 314)" icon="$(at 128)"
  header_width="$(at 150)" header_height="$(at 57)" header_icon="$(at 48)"
  rsvg-convert --width "$icon" --height "$icon" --format png --output "$work/icon.png" "$icon_large"
  rsvg-convert --width "$header_icon" --height "$header_icon" --format png --output "$work/header-icon.png" \
    "$icon_header"

  # ---- The side picture ----
  # The background runs from a lighter blue than the icon's tile at the top (so the tile stands out from
  # it) to a deep navy; the list below the icon fades towards the bottom. Old names have their own
  # lengths, the new ones are even, as a template makes them.
  {
    echo "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"$side_width\" height=\"$side_height\" viewBox=\"0 0 164 314\">"
    echo '  <defs><linearGradient id="sky" x1="0" y1="0" x2="0" y2="1">'
    echo '    <stop offset="0" stop-color="#3b82f6"/><stop offset="0.55" stop-color="#1e40af"/>'
    echo '    <stop offset="1" stop-color="#172554"/></linearGradient></defs>'
    echo '  <rect width="164" height="314" fill="url(#sky)"/>'
    local old_widths=(30 44 22 38 28) names_opacity=(0.70 0.55 0.42 0.30 0.20)
    local arrow_opacity=(1.00 0.85 0.72 0.60 0.50) row y width arrow
    for row in 0 1 2 3 4; do
      y=$((190 + row * 20)) width="${old_widths[row]}"
      echo "  <g opacity=\"${names_opacity[row]}\">"
      echo "    <rect x=\"$((68 - width))\" y=\"$y\" width=\"$width\" height=\"6\" fill=\"#93c5fd\"/>"
      echo "    <rect x=\"96\" y=\"$y\" width=\"46\" height=\"6\" fill=\"#ffffff\"/></g>"
      # The icon's arrow, small: a shaft and a 45-degree head.
      arrow="74,$((y + 2)) 80,$((y + 2)) 80,$((y - 2)) 85,$((y + 3)) 80,$((y + 8)) 80,$((y + 4)) 74,$((y + 4))"
      echo "  <polygon points=\"$arrow\" fill=\"#fbbf24\" opacity=\"${arrow_opacity[row]}\"/>"
    done
    echo '</svg>'
  } > "$work/side.svg"
  rsvg-convert --format png --output "$work/side.png" "$work/side.svg"
  # The icon with a soft shadow below it, centred across the picture at 18,36 (at 100 %; the shadow adds
  # 8 px to the left and 5 px above).
  convert "$work/icon.png" \( +clone -background black -shadow "50x$(at 4)+0+$(at 3)" \) +swap -background none \
    -layers merge +repage "$work/icon-shadow.png"
  convert "$work/side.png" "$work/icon-shadow.png" -geometry "+$(at 10)+$(at 31)" -composite "$work/welcome.png"
  to_bmp "$work/welcome.png" "$out/Welcome$suffix.bmp"

  # ---- The header picture ----
  # White, as the header is; the icon 10 px (at 100 %) from the right edge, centred in height.
  convert -size "${header_width}x${header_height}" xc:white "$work/header-icon.png" \
    -geometry "+$((header_width - $(at 10) - header_icon))+$(((header_height - header_icon) / 2))" -composite \
    "$work/header.png"
  to_bmp "$work/header.png" "$out/Header$suffix.bmp"
}

draw 100 ""
draw 150 "-150"
draw 200 "-200"
