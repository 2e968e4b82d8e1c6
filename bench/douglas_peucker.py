#!/usr/bin/env python3
"""The usual way web gradient tools shorten a colour map, for comparison with
huestrip's fit: Ramer-Douglas-Peucker on each channel on its own (vertical
distance, in 1/255 of a channel), the kept pixels of all channels merged.

Usage: bench/douglas_peucker.py TOLERANCE ROW.txt...
A row file holds one pixel a line: the channels in thousandths, as
bench/fit_bench writes them.
"""
import sys
import time


def read_row(path):
    with open(path) as file:
        return [tuple(int(value) for value in line.split()) for line in file if line.strip()]


def simplify(values, tolerance):
    """Indices Douglas-Peucker keeps for one channel (values in 1/255)."""
    kept = {0, len(values) - 1}
    pending = [(0, len(values) - 1)]
    while pending:
        first, last = pending.pop()
        if last - first < 2:
            continue
        start, rise, span = values[first], values[last] - values[first], last - first
        farthest, distance = first, -1.0
        for k in range(first + 1, last):
            off = abs(start + rise * (k - first) / span - values[k])
            if off > distance:
                farthest, distance = k, off
        if distance > tolerance:
            kept.add(farthest)
            pending.append((first, farthest))
            pending.append((farthest, last))
    return kept


def largest_deviation(row, entries):
    largest = 0.0
    for first, last in zip(entries, entries[1:]):
        for k in range(first + 1, last):
            along = (k - first) / (last - first)
            for channel in range(len(row[0])):
                a, b = row[first][channel], row[last][channel]
                largest = max(largest, abs(a + (b - a) * along - row[k][channel]))
    return largest * 255 / 1000


def main():
    tolerance = float(sys.argv[1])
    for path in sys.argv[2:]:
        row = read_row(path)
        began = time.perf_counter()
        merged = set()
        for channel in range(len(row[0])):
            merged |= simplify([pixel[channel] * 255 / 1000 for pixel in row], tolerance)
        entries = sorted(merged)
        seconds = time.perf_counter() - began
        name = path.rsplit("/", 1)[-1].removesuffix(".txt")
        print(f"{name:<16} {len(row):>9}  {'DP merged ' + sys.argv[1]:<14} {len(entries):>7} entries  "
              f"deviation {largest_deviation(row, entries):6.2f}/255  {seconds:>22.4f} s")


if __name__ == "__main__":
    main()
