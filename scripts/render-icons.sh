#!/usr/bin/env bash
# Renders the program's icon (resources/pictures/program.svg) into the PNG
# sizes of the hicolor theme under dist/icons/. Run after changing the
# picture; the PNGs are kept in the repository. Needs rsvg-convert
# (librsvg2-bin).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$root/dist/icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$root/resources/pictures/program.svg" \
    -o "$root/dist/icons/${size}x${size}/tavelock-voxmere.png"
done
