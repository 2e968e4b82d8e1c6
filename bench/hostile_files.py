#!/usr/bin/env python3
"""Writes the hostile files of the benchmark: small files that claim much work.

  ztxt.png     4 x 2 pixels and COUNT zTXt chunks that each inflate to 7.9 MB
  scans.jpg    a flat grey progressive SIDE x SIDE picture whose first AC scan,
               one run of end-of-block codes, is repeated until it has COUNT scans

Usage: hostile_files.py ztxt OUTPUT COUNT
       hostile_files.py scans OUTPUT SIDE COUNT     (needs cjpeg)
"""
import struct
import subprocess
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def text_bomb(count):
    rows = b"".join(b"\0" + bytes(range(y * 12, y * 12 + 12)) for y in range(2))
    text = chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"a" * 7_900_000, 9))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 2, 8, 2, 0, 0, 0)) +
            text * count + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def segment_end(data, at):
    end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
    if data[at + 1] != 0xDA:
        return end
    while end + 1 < len(data) and not (data[end] == 0xFF and data[end + 1] != 0 and not 0xD0 <= data[end + 1] <= 0xD7):
        end += 1
    return end


def scan_bomb(side, count):
    grey = subprocess.run(["cjpeg", "-grayscale", "-progressive"], check=True, capture_output=True,
                          input=b"P5 %d %d 255\n" % (side, side) + b"\x80" * (side * side)).stdout
    at, scans, table = 2, 0, 0
    while at + 3 < len(grey):
        if grey[at + 1] == 0xC4:
            table = at
        end = segment_end(grey, at)
        if grey[at + 1] == 0xDA:
            scans += 1
            if scans == 2:
                # cjpeg writes 6 scans for a grey picture.
                return grey[:end] + grey[table:end] * max(count - 6, 0) + grey[end:]
        at = end
    raise SystemExit("no second scan")


def main():
    kind, output = sys.argv[1], sys.argv[2]
    data = text_bomb(int(sys.argv[3])) if kind == "ztxt" else scan_bomb(int(sys.argv[3]), int(sys.argv[4]))
    with open(output, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main()
