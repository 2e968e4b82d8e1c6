#!/usr/bin/env bash
# Memory that runs out while a picture is decoded is the picture's size, not
# damage: the real huestrip-cli on wide PNG, JPEG and BMP pictures and on
# pictures with a large colour profile, under address-space limits from
# where nothing fits up to where the picture does. At every limit the
# picture is either read or "too large for memory", never "damaged"; and a
# band far wider than its picture needs no more memory than its line.
# Usage: out_of_memory.sh HUESTRIP_CLI
set -uo pipefail
cli=$1
support=$(cd "$(dirname "$0")/../../support" && pwd)
if [ -n "${HUESTRIP_SANITIZED:-}" ]; then
  # AddressSanitizer reserves terabytes of shadow memory at start.
  echo "skipped: address-space limits, which a sanitized build cannot run under"
  exit 77
fi
command -v prlimit >/dev/null || { echo "skipped: no prlimit"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
cd "$work"

PYTHONPATH="$support" python3 - <<'PY'
import os, random, struct, zlib, png_files
width = 1000000
row = bytes((x * 7) % 256 for x in range(3 * width))
open("row.png", "wb").write(png_files.png_from_image_data(width, 1, 8, png_files.RGB, zlib.compress(b"\0" + row)))
# The same PNG as the one entry of an icon file.
png = open("row.png", "rb").read()
open("row.ico", "wb").write(struct.pack("<3H", 0, 1, 1) + struct.pack("<4B2H2I", 0, 0, 0, 0, 1, 32, len(png), 22) + png)
# A BMP of one row, 24 bits, bottom row first.
stride = (3 * width + 3) // 4 * 4
header = struct.pack("<2sIHHI", b"BM", 54 + stride, 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, width, 1, 1, 24, 0, stride, 2835, 2835, 0, 0)
open("row.bmp", "wb").write(header + info + row + bytes(stride - 3 * width))
# JPEG's sides end at 65500.
open("row.ppm", "wb").write(b"P6\n65000 64\n255\n" + row[:3 * 65000] * 64)
open("line.png", "wb").write(png_files.png_from_image_data(10000, 1, 8, png_files.RGB, zlib.compress(bytes(30001))))
# A profile of 4 MiB less a little, of random bytes that zlib cannot shrink:
# junk to Little CMS, but read whole before it is judged.

profile = random.Random(5).randbytes(4 * 1024 * 1024 - 4096)
open("large.icc", "wb").write(profile)
small = png_files.png_bytes(4, 2, [[(x, 0, 0) for x in range(4)]] * 2, png_files.RGB)
iccp = png_files.chunk(b"iCCP", b"P3\0\0" + zlib.compress(profile))
open("profile.png", "wb").write(small[:33] + iccp + small[33:])
PY
cjpeg -quality 90 -outfile row.jpg row.ppm || fail "cjpeg could not make row.jpg"
printf 'P6\n4 4\n255\n' >small.ppm && head -c 48 /dev/zero >>small.ppm
cjpeg -icc large.icc -outfile profile.jpg small.ppm || fail "cjpeg could not make profile.jpg"

for picture in row.png row.ico row.jpg row.bmp profile.png profile.jpg; do
  read=0 tooLarge=0
  for megabytes in 4 6 8 10 12 14 16 18 20 24 28 32 40 48 64; do
    prlimit --as=$((megabytes * 1024 * 1024)) "$cli" --row 0 "$picture" >/dev/null 2>err; code=$?
    if grep -q "damaged" err; then
      fail "$picture under $megabytes MB: $(cat err)"
    elif grep -q "^huestrip-cli: .*$picture: the picture is too large for memory$" err; then
      tooLarge=$((tooLarge + 1))
    elif [ $code -eq 0 ]; then
      read=$((read + 1))
    fi
  done
  # The limits span both outcomes, or the test has tested nothing.
  [ $tooLarge -gt 0 ] || fail "$picture: no limit made it too large for memory"
  [ $read -gt 0 ] || fail "$picture: no limit let it be read"
done
# A band's samples are running sums, so a band wider than a tiny picture
# costs memory for its line alone: once 2.65 GB for these 10,000 pixels.
prlimit --as=$((64 * 1024 * 1024)) "$cli" --band 10001 line.png >/dev/null 2>err ||
  fail "line.png with --band 10001 under 64 MiB: $(cat err)"
exit $((failures > 0))
