#!/usr/bin/env bash
# Renders the PNG icons of the package from vardomir.svg (rsvg-convert, from
# librsvg2-bin). Run after a change to the drawing and commit the PNGs.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" vardomir.svg --output "vardomir-$size.png"
done
