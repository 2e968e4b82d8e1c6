#!/usr/bin/env bash
# Real photos through huestrip-cli in the formats that tools other than
# huestrip write: each TIFF (ImageMagick's and tiffcp's, 8 and 16 bits,
# strips and tiles, RGB, RGBA, grey and a palette; JPEG in TIFF against
# ImageMagick's decode of it) and each lossless WebP
# (cwebp's, with and without alpha) must give the very bytes its PNG twin
# gives, and each lossy WebP those of the PNG that dwebp decodes it to,
# under several option sets. The photos
# are mate-backgrounds' (scripts/install-deps test); without them, or
# without the tools, the test is skipped.
# Usage: tests/image/real_photos.sh HUESTRIP-CLI
set -euo pipefail
cli=$1
photos=/usr/share/backgrounds/mate/nature
skip() { echo "SKIP: $*"; exit 77; }
[ -f "$photos/LadyBird.jpg" ] || skip "no photos of mate-backgrounds in $photos (scripts/install-deps test)"
for tool in convert tiffcp cwebp dwebp; do
  command -v "$tool" >/dev/null || skip "$tool not found (scripts/install-deps test)"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The reference PNGs: a photo at 8 bits, a smaller one at 16 (its resizing
# gives values between the 8-bit steps), with alpha, in grey, with a palette.
convert "$photos/LadyBird.jpg" -resize 1200x750 -depth 8 "$work/rgb8.png"
convert "$photos/FreshFlower.jpg" -resize 640x481 -depth 16 "$work/rgb16.png"
convert "$work/rgb8.png" \( -size 750x1200 gradient: -rotate 90 \) -alpha off -compose CopyOpacity -composite \
  "$work/rgba8.png"
convert "$work/rgb16.png" -colorspace Gray -depth 16 "$work/grey16.png"
convert "$work/rgb8.png" -colors 200 -type Palette "$work/palette8.png"

# Each test picture and the PNG whose bytes it must give.
pairs=()
pair() { pairs+=("$1:$2"); }
convert "$work/rgb8.png" -compress lzw "$work/rgb8-lzw.tif" && pair rgb8-lzw.tif rgb8.png
tiffcp -c zip -t -w 256 -l 128 "$work/rgb8-lzw.tif" "$work/rgb8-tiles.tif" && pair rgb8-tiles.tif rgb8.png
convert "$work/rgb16.png" -compress zip "$work/rgb16-zip.tif" && pair rgb16-zip.tif rgb16.png
tiffcp -c none -t -w 64 -l 64 "$work/rgb16-zip.tif" "$work/rgb16-tiles.tif" && pair rgb16-tiles.tif rgb16.png
convert "$work/rgba8.png" -compress lzw "$work/rgba8.tif" && pair rgba8.tif rgba8.png
convert "$work/grey16.png" -compress none "$work/grey16.tif" && pair grey16.tif grey16.png
convert "$work/palette8.png" -type Palette -compress lzw "$work/palette8.tif" && pair palette8.tif palette8.png
# JPEG in TIFF as tiffcp writes it, in YCbCr, held to ImageMagick's decode.
tiffcp -c jpeg:85 "$work/rgb8-lzw.tif" "$work/ycbcr-jpeg.tif" && convert "$work/ycbcr-jpeg.tif" "$work/ycbcr-jpeg.png" &&
  pair ycbcr-jpeg.tif ycbcr-jpeg.png
# cwebp keeps the colours under pixels that do not show only with -exact.
cwebp -quiet -lossless -exact "$work/rgb8.png" -o "$work/lossless.webp" && pair lossless.webp rgb8.png
cwebp -quiet -lossless -exact "$work/rgba8.png" -o "$work/lossless-alpha.webp" && pair lossless-alpha.webp rgba8.png
# A lossy file is held to dwebp's decode of it, libwebp's own tool.
for quality in 30 90; do
  cwebp -quiet -q "$quality" "$work/rgb8.png" -o "$work/lossy$quality.webp"
  dwebp -quiet "$work/lossy$quality.webp" -o "$work/lossy$quality.png" && pair "lossy$quality.webp" "lossy$quality.png"
done
cwebp -quiet -q 75 -alpha_q 60 "$work/rgba8.png" -o "$work/lossy-alpha.webp"
dwebp -quiet "$work/lossy-alpha.webp" -o "$work/lossy-alpha.png" && pair lossy-alpha.webp lossy-alpha.png

option_sets=("" "--column 333 --decimals 5 --alpha transmit" "--line 5,470,630,20 --band 7 --srgb"
  "--row 100 --tolerance 2" "--icc --row 400 --decimals 6")

# What huestrip-cli writes and says for PICTURE under OPTIONS, in folder OUT:
# the picture is copied in as photo.pic whatever its format, so that both
# of a pair give the same names, and the folder is taken out of the texts.
run() {
  local picture=$1 out=$2
  shift 2
  mkdir -p "$out"
  cp "$work/$picture" "$out/photo.pic"
  local status=0
  (cd "$out" && "$cli" "$@" photo.pic >stdout 2>stderr) || status=$?
  echo "$status" >"$out/status"
  rm "$out/photo.pic"
  sed -i "s#$out/##g" "$out"/*
}

for entry in "${pairs[@]}"; do
  picture=${entry%%:*} reference=${entry#*:}
  for index in "${!option_sets[@]}"; do
    # shellcheck disable=SC2086 # each set is several arguments
    run "$picture" "$work/got/$picture-$index" ${option_sets[$index]}
    # shellcheck disable=SC2086
    run "$reference" "$work/want/$picture-$index" ${option_sets[$index]}
    [ "$(cat "$work/got/$picture-$index/status")" = 0 ] ||
      fail "$picture ${option_sets[$index]}: exit $(cat "$work/got/$picture-$index/status"): $(cat "$work/got/$picture-$index/stderr")"
    diff -r "$work/want/$picture-$index" "$work/got/$picture-$index" >"$work/diff" ||
      fail "$picture ${option_sets[$index]} differs from $reference: $(head -c 600 "$work/diff")"
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "real photos: ${#pairs[@]} pictures, each as its PNG under ${#option_sets[@]} option sets"
