#!/usr/bin/env bash
# Draws the program icon (a blue tile with a white "B" and a signal sign) with
# ImageMagick at 256 px and scales it down to the sizes we ship.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The tile: a vertical blue gradient with rounded corners.
convert -size 256x256 gradient:'#2f7fd8'-'#0d3f8a' \
  \( -size 256x256 xc:black -fill white -draw 'roundrectangle 8,8 247,247 44,44' \) \
  -alpha off -compose CopyOpacity -composite "$tmp/tile.png"
# The signal sign: two quarter rings and a dot, cut out as a mask.
convert -size 256x256 xc:black \
  -fill white -draw 'circle 176,90 176,25' -fill black -draw 'circle 176,90 176,38' \
  -fill white -draw 'circle 176,90 176,52' -fill black -draw 'circle 176,90 176,65' \
  -draw 'rectangle 0,0 175,255' -draw 'rectangle 0,91 255,255' \
  -fill white -draw 'circle 182,84 182,95' "$tmp/mask.png"
convert -size 256x256 xc:'#9fd4ff' "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/signal.png"
convert "$tmp/tile.png" "$tmp/signal.png" -compose Over -composite \
  -fill white -font "$font" -pointsize 170 -gravity center -annotate -22+22 'B' \
  -strip balvix-256.png
for size in 128 64 48 32 16; do
  convert balvix-256.png -resize ${size}x${size} -strip balvix-$size.png
done
