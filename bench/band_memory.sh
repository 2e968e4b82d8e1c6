#!/usr/bin/env bash
# What --band costs: peak memory (/usr/bin/time -v's maximum resident set)
# and time of huestrip-cli on wide pictures with wide bands, beside the same
# pictures without a band. A sample's running sum costs memory for the line,
# whatever the band; the goal is at most 64 MiB for each of the first two.
# An interlaced PNG's rows come in passes, so its band's pixels are kept
# until the last one: its figure is printed for comparison.
# Usage: bench/band_memory.sh [HUESTRIP_CLI]   (default build/bin/huestrip-cli)
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/bin/huestrip-cli}")
[ -x /usr/bin/time ] || { echo "band_memory.sh needs /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

PYTHONPATH=tests/support python3 - "$work" <<'PY'
import os, struct, sys, zlib, png_files
work = sys.argv[1]
def write(name, width, height, rows):
    data = png_files.png_from_image_data(width, height, 8, png_files.RGB, zlib.compress(rows, 9))
    open(os.path.join(work, name), "wb").write(data)
def write_interlaced(name, width, height):
    # Adam7 of a picture of zeros: each pass's rows are zeros too, a filter
    # byte each.
    passes = [(8, 8, 0, 0), (8, 8, 4, 0), (4, 8, 0, 4), (4, 4, 2, 0), (2, 4, 0, 2), (2, 2, 1, 0), (1, 2, 0, 1)]
    raw = b""
    for xs, ys, x0, y0 in passes:
        w = (width - x0 + xs - 1) // xs if width > x0 else 0
        h = (height - y0 + ys - 1) // ys if height > y0 else 0
        if w and h:
            raw += (b"\0" + bytes(3 * w)) * h
    header = struct.pack(">IIBBBBB", width, height, 8, png_files.RGB, 0, 0, 1)
    data = (b"\x89PNG\r\n\x1a\n" + png_files.chunk(b"IHDR", header) + png_files.chunk(b"IDAT", zlib.compress(raw, 9)) +
            png_files.chunk(b"IEND", b""))
    open(os.path.join(work, name), "wb").write(data)
write("line.png", 10000, 1, b"\0" + bytes(3 * 10000))
# The same zeros as a BMP of 24 bits, stored bottom row first.
stride = (3 * 1000000 + 3) // 4 * 4
open(os.path.join(work, "zeros.bmp"), "wb").write(
    struct.pack("<2sIHHI", b"BM", 54 + stride * 64, 0, 0, 54) +
    struct.pack("<IiiHHIIiiII", 40, 1000000, 64, 1, 24, 0, stride * 64, 2835, 2835, 0, 0) + bytes(stride * 64))
write("zeros.png", 1000000, 64, (b"\0" + bytes(3 * 1000000)) * 64)
write_interlaced("interlaced.png", 100000, 64)
PY

run() {
  local label=$1
  shift
  /usr/bin/time -v "$cli" --output-dir "$work" "$@" >/dev/null 2>"$work/time.txt" || {
    echo "$label: huestrip-cli failed: $(grep -v '^\s' "$work/time.txt" | head -3)" >&2
    return 1
  }
  local kilobytes seconds
  kilobytes=$(sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$work/time.txt")
  seconds=$(sed -n 's/^\s*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  printf '%-58s %8.1f MiB %10s\n' "$label" "$(echo "$kilobytes / 1024" | bc -l)" "$seconds"
}

printf '%-58s %12s %10s\n' "case" "peak memory" "time"
run "10000 x 1, --band 10001" --band 10001 "$work/line.png"
run "1,000,000 x 64 zeros, --band 64" --band 64 "$work/zeros.png"
run "1,000,000 x 64 zeros, no band" "$work/zeros.png"
run "1,000,000 x 64 zeros as a BMP, --band 64" --band 64 "$work/zeros.bmp"
run "1,000,000 x 64 zeros, --band 64 --srgb" --band 64 --srgb "$work/zeros.png"
run "1,000,000 x 64 zeros, --line 0,0,999999,63 --band 64" --line 0,0,999999,63 --band 64 "$work/zeros.png"
run "1,000,000 x 64 zeros, --column 5 --band 64" --column 5 --band 64 "$work/zeros.png"
run "100,000 x 64 interlaced zeros, --band 64 (kept pixels)" --band 64 "$work/interlaced.png"
