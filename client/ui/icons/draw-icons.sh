#!/usr/bin/env bash
# Draws the two tray images (at rest, and the second step of the refresh
# animation) in the sizes a tray may ask for. Run it again after a change
# and commit the PNG files; the build only reads them.
set -euo pipefail
cd "$(dirname "$0")"

draw() { # name ring-colour face-colour
  convert -size 256x256 xc:none \
    -fill "$2" -draw "circle 128,128 128,6" \
    -fill "$3" -draw "circle 128,128 128,34" \
    -fill white -font DejaVu-Sans-Bold -pointsize 170 -gravity center -annotate +0+4 'B' \
    "big-$1.png"
  for size in 16 24 32 48 64; do
    convert "big-$1.png" -filter Lanczos -resize "${size}x${size}" -depth 8 -strip "PNG32:balvix-$1-$size.png"
  done
  rm -f "big-$1.png"
}

draw 0 '#0b3d91' '#1565c0'
draw 1 '#f9a825' '#1565c0'
