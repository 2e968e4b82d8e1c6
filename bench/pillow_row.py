"""Prints pixel row 1 of a picture (row 0 when it has only one), one line per
pixel, as the Pillow peer of the benchmark."""

import sys

from PIL import Image

Image.MAX_IMAGE_PIXELS = None  # the benchmark's pictures are large on purpose

with Image.open(sys.argv[1]) as picture:
    # Pillow decodes the whole picture either way; converting only when the
    # mode is not RGB already spares it a second copy.
    if picture.mode not in ("RGB", "RGBA"):
        picture = picture.convert("RGB")
    pixels = picture.load()
    y = 1 if picture.height > 1 else 0
    lines = ["%d,%d: (%d,%d,%d)" % ((x, y) + pixels[x, y][:3]) for x in range(picture.width)]
sys.stdout.write("\n".join(lines) + "\n")
