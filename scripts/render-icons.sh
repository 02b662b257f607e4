#!/usr/bin/env bash
# Renders data/icons/lumio.svg into the PNG sizes the hicolor icon theme expects. The PNGs are
# committed so that building needs no SVG renderer; run this after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "rsvg-convert missing: apt install librsvg2-bin" >&2; exit 1; }
mkdir -p data/icons/png
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" data/icons/lumio.svg -o "data/icons/png/lumio-$size.png"
done
