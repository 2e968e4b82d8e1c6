#!/usr/bin/env bash
# Times huestrip-cli on large TIFF and WebP pictures made from a photo of
# mate-backgrounds: an 8000 x 6000 RGB TIFF of 16 bits in strips of 16
# rows, in one strip and in tiles of 512 x 512, and an 8000 x 5000 photo as
# lossy and as lossless WebP. Prints the time and peak memory of each, from
# GNU time: a TIFF is read a scanline or a row of tiles at a time, a WebP
# picture whole.
# Usage: bench/decoders.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
build=build/release

scripts/install-deps build-essential cmake libtiff-dev libwebp-dev imagemagick libtiff-tools webp mate-backgrounds time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli -j"$huestrip_jobs" >/dev/null

files="$build/decoders"
mkdir -p "$files"
photo=/usr/share/backgrounds/mate/nature/LadyBird.jpg
[ -e "$files/strips16.tif" ] || convert -size 8000x6000 gradient:red-blue -depth 16 -compress zip "$files/strips16.tif"
[ -e "$files/onestrip16.tif" ] || tiffcp -m 0 -c zip -r 6000 "$files/strips16.tif" "$files/onestrip16.tif"
[ -e "$files/tiles16.tif" ] || tiffcp -m 0 -c zip -t -w 512 -l 512 "$files/strips16.tif" "$files/tiles16.tif"
[ -e "$files/photo.png" ] || convert "$photo" -resize '8000x5000!' "$files/photo.png"
[ -e "$files/lossy.webp" ] || cwebp -quiet -q 80 "$files/photo.png" -o "$files/lossy.webp"
[ -e "$files/lossless.webp" ] || cwebp -quiet -lossless -z 1 "$files/photo.png" -o "$files/lossless.webp"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-16s %10s %8s %12s\n' file size time peak
for name in strips16.tif onestrip16.tif tiles16.tif lossy.webp lossless.webp; do
  /usr/bin/time -f '%e %M' -o "$out/time" "$build/bin/huestrip-cli" --output-dir "$out" --row 3000 \
    "$files/$name" >/dev/null 2>"$out/err" || { echo "$name: $(cat "$out/err")" >&2; exit 1; }
  read -r seconds kib <"$out/time"
  printf '%-16s %10s %7ss %9.1f MiB\n' "$name" "$(stat -c %s "$files/$name")" "$seconds" "$(echo "$kib / 1024" | bc -l)"
done
