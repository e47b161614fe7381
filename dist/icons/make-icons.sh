#!/usr/bin/env bash
# Renders the program icon for the desktop's icon theme (hicolor) from the
# scalable drawing, in the sizes menus and software centres ask for. Run it
# again after a change to the drawing and commit the PNG files; the build
# only reads them. Needs rsvg-convert (librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" net.example.balvix.svg -o "balvix-$size.png"
done
