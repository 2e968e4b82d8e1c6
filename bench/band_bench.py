#!/usr/bin/env python3
"""What --band does for the colour-map fit: entries kept with and without a
band, on a made ramp with noise and on real photos.

The made picture is a smooth ramp 4096 pixels wide whose every pixel carries
Gaussian noise of sigma 3 per channel (the same each run); it is 32 rows
high, so a band of 16 across row 16 lies inside it. Each picture is exported
with --tolerance T and with --band W --tolerance T, and the entries that the
fit's line reports are printed side by side; a photo is sampled along its
middle row, where the band is whole.

Usage: band_bench.py HUESTRIP_CLI [PHOTO...]
"""

import os
import random
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import png_files  # noqa: E402

WIDTH, HEIGHT, SIGMA = 4096, 32, 3.0
FIT_LINE = re.compile(r": (\d+) of (\d+) entries, largest deviation ([0-9.]+)/255")


def noisy_ramp(path):
    noise = random.Random(3)
    rows = []
    for _ in range(HEIGHT):
        row = []
        for x in range(WIDTH):
            t = x / (WIDTH - 1)
            base = (30 + 200 * t, 220 - 150 * t, 90 + 60 * t)
            row.append(tuple(min(255, max(0, round(channel + noise.gauss(0, SIGMA)))) for channel in base))
        rows.append(row)
    with open(path, "wb") as file:
        file.write(png_files.png_bytes(WIDTH, HEIGHT, rows, png_files.RGB))


def entries(cli, picture, options):
    result = subprocess.run([cli] + options + ["--output-dir", os.path.dirname(picture) or ".", "--", picture],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    found = FIT_LINE.search(result.stderr)
    if result.returncode != 0 or not found:
        raise SystemExit("huestrip-cli %s %s: exit %d: %s" % (" ".join(options), picture, result.returncode,
                                                              result.stderr.strip()))
    return int(found.group(1)), int(found.group(2)), float(found.group(3))


def picture_height(cli, picture):
    """The picture's height, from the array file of a plain export."""
    subprocess.run([cli, "--output-dir", os.path.dirname(picture), "--", picture], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(os.path.splitext(picture)[0] + ".inc", "rb") as file:
        found = re.search(rb"// image map: \d+ x (\d+)", file.read())
    return int(found.group(1))


def main(arguments):
    if not arguments:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 64
    cli = os.path.abspath(arguments[0])
    work = tempfile.mkdtemp(prefix="huestrip-band.")
    made = os.path.join(work, "ramp-sigma3.png")
    noisy_ramp(made)
    cases = [(made, "16", ["1", "2", "4"])]
    for photo in arguments[1:]:
        cases.append((photo, "16", ["1", "2"]))
    print("%-34s %10s %6s %22s %22s %7s" % ("picture", "row", "band", "entries, no band", "entries, band", "ratio"))
    for picture, band, tolerances in cases:
        # A copy beside the others: the exports go into the work folder.
        copy = os.path.join(work, os.path.basename(picture))
        if copy != picture:
            with open(picture, "rb") as source, open(copy, "wb") as target:
                target.write(source.read())
        height = HEIGHT if picture == made else picture_height(cli, copy)
        for tolerance in tolerances:
            row = ["--row", str(height // 2)]
            plain = entries(cli, copy, row + ["--tolerance", tolerance])
            banded = entries(cli, copy, row + ["--band", band, "--tolerance", tolerance])
            print("%-34s %10s %6s %22s %22s %6.1f%%" % (
                "%s, T %s" % (os.path.basename(picture)[:26], tolerance), row[1], band,
                "%d of %d (dev %.2f)" % plain, "%d of %d (dev %.2f)" % banded, 100.0 * banded[0] / plain[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
