#!/usr/bin/env bash
# Makes examples/evening.png, rendered by POV-Ray from examples/evening.pov,
# and docs/picture-line-ramp.png, the picture at the top of the README: that
# picture with its column 300 marked, the column stretched, and POV-Ray's
# render of the demo scene that huestrip-cli --column 300 --entries 256 --srgb
# writes for it.
# Usage: docs/make-readme-picture.sh BUILD_DIR   (BUILD_DIR holds bin/huestrip-cli)
set -euo pipefail
docs=$(cd "$(dirname "$0")" && pwd)
examples=$docs/../examples
cli=$(realpath "${1:?usage: docs/make-readme-picture.sh BUILD_DIR}")/bin/huestrip-cli
for tool in povray convert; do
  command -v "$tool" >/dev/null || { echo "make-readme-picture: $tool is missing (scripts/install-deps test)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
povray +I"$examples/evening.pov" +Oevening.png +W480 +H320 +A0.1 -D +WT2 2>povray.log || { cat povray.log >&2; exit 1; }
convert evening.png -strip -define png:exclude-chunks=date,time "$examples/evening.png"
"$cli" --column 300 --entries 256 --srgb evening.png
povray +IPOV_evening.pov +Oramp.png +W320 +H320 -D +WT2 2>>povray.log || { cat povray.log >&2; exit 1; }
convert evening.png -fill none -stroke white -strokewidth 1 -draw "line 300,0 300,319" marked.png
convert evening.png -crop 1x320+300+0 +repage -scale 24x320\! line.png
convert marked.png \( -size 16x320 xc:white \) line.png \( -size 16x320 xc:white \) ramp.png +append \
  -bordercolor white -border 8 -strip -define png:exclude-chunks=date,time "$docs/picture-line-ramp.png"
echo "made examples/evening.png and docs/picture-line-ramp.png"
