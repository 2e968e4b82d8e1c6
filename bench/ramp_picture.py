#!/usr/bin/env python3
"""Writes a PNG a few rows high of a smooth colour ramp (the sunset of
bench/fit_bench.cpp), with sensor noise of sigma 3 when asked, or dithered
by one step up or down, the same in every channel: the long rows the
colour-map fit is slowest on, as pictures for huestrip-cli.

Usage: ramp_picture.py WIDTH smooth|noisy|dithered OUTPUT"""
import random
import struct
import sys
import zlib

STOPS = [(18, 24, 72), (96, 48, 128), (222, 88, 70), (250, 170, 60), (255, 236, 170)]


def sunset(t):
    scaled = min(max(t, 0.0), 1.0) * (len(STOPS) - 1)
    index = min(int(scaled), len(STOPS) - 2)
    local = scaled - index
    eased = local * local * (3 - 2 * local)
    return [a + (b - a) * eased for a, b in zip(STOPS[index], STOPS[index + 1])]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    width, kind, output = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    noise = random.Random(12)
    rows = b""
    for _ in range(3):
        row = bytearray([0])
        for x in range(width):
            step = noise.choice((-1, 0, 1)) if kind == "dithered" else 0
            for channel in sunset(x / (width - 1)):
                value = channel + (noise.gauss(0, 3) if kind == "noisy" else step)
                row.append(min(255, max(0, round(value))))
        rows += bytes(row)
    header = struct.pack(">IIBBBBB", width, 3, 8, 2, 0, 0, 0)
    with open(output, "wb") as file:
        file.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                   chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
