#!/usr/bin/env python3
"""The table of README's "For other programs": for each row, the entries and
the largest deviation of huestrip's fit within a tolerance, as SVG, CSS,
GIMP, GMT, matplotlib and POV-Ray 3.8 blend it (all in the stored values) and
as Blender blends it (linear light, at most 32 elements), beside two ways
that other tools shorten a ramp, measured the same way:

  - Blender's 31 stops: every sample a stop, then again and again the stop
    whose own colour its two neighbours' blend misses least is removed, with
    no bound, until 31 are left (how Blender's eyedropper shortens a ramp);
    huestrip's own fit at 31 entries in Blender's space stands beside it.
  - GIMP's even segments: the row cut into as many even segments as
    huestrip's fit has, each end taking the sampled colour there.

A deviation is the largest difference from a sampled pixel, in 1/255 of a
channel, at every sampled position, of the map in its program's blending.

Usage: format_table.py HUESTRIP_CLI [TOLERANCE]
"""

import heapq
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import png_files  # noqa: E402

REAL = "/usr/share/backgrounds/mate"
PHOTOS = [("nature/LadyBird.jpg", 300), ("nature/Storm.jpg", 200), ("abstract/Gulp.png", 100),
          ("abstract/Elephants_5640x3172.jpg", 1500)]
LINE = re.compile(r"^huestrip-cli: (.*?): (?:Blender takes at most 32 elements; )?(\d+) of (\d+) entries, "
                  r"largest deviation ([0-9.]+)/255", re.MULTILINE)
REACHED = re.compile(r"^huestrip-cli: warning: (.*?): .*reached is ([0-9.]+)/255$", re.MULTILINE)


def decode(value):
    return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4


def encode(light):
    light = min(max(light, 0.0), 1.0)
    return light * 12.92 if light <= 0.0031308 else 1.055 * light ** (1 / 2.4) - 0.055


def made_rows():
    waves = [(int(round(127.5 + 127.5 * math.sin(x / 40.0))), int(round(255 * x / 599.0)),
              int(round(127.5 + 127.5 * math.cos(x / 23.0)))) for x in range(600)]
    steps = [((x // 60) * 50 % 256, 255 - (x // 60) * 25, 40 if (x // 30) % 2 else 200) for x in range(300)]
    dark = [(int(round(40 * (x / 399.0) ** 2)), int(round(25 * x / 399.0)), 10 + (x % 97) // 12) for x in range(400)]
    return [("waves", waves), ("steps", steps), ("dark", dark)]


def deviation(samples, kept, light):
    """The map of the samples at `kept` (their own colours), blended in light
    or in the stored values, against every sample."""
    count = len(samples)
    worst = 0.0
    for left, right in zip(kept, kept[1:]):
        for index in range(left, right + 1):
            part = (index - left) / (right - left)
            for c in range(3):
                a, b = samples[left][c] / 255.0, samples[right][c] / 255.0
                value = encode(decode(a) + (decode(b) - decode(a)) * part) if light else a + (b - a) * part
                worst = max(worst, abs(value * 255 - samples[index][c]))
    return worst if count > 1 else 0.0


def greedy_removal(samples, keep):
    """Removes the stop its neighbours' blend (in linear light) misses least,
    again and again, until `keep` are left."""
    count = len(samples)
    left = list(range(-1, count - 1))
    right = list(range(1, count + 1))
    alive = [True] * count

    def cost(i):
        a, b = left[i], right[i]
        part = (i - a) / (b - a)
        return max(abs(encode(decode(samples[a][c] / 255) + (decode(samples[b][c] / 255) - decode(samples[a][c] / 255))
                              * part) * 255 - samples[i][c]) for c in range(3))
    heap = [(cost(i), i, left[i], right[i]) for i in range(1, count - 1)]
    heapq.heapify(heap)
    remaining = count
    while remaining > keep and heap:
        value, i, a, b = heapq.heappop(heap)
        if not alive[i] or left[i] != a or right[i] != b:
            continue
        alive[i] = False
        remaining -= 1
        right[a], left[b] = b, a
        for j in (a, b):
            if 0 < j < count - 1 and alive[j]:
                heapq.heappush(heap, (cost(j), j, left[j], right[j]))
    return [i for i in range(count) if alive[i]]


def even_segments(count, stops):
    return sorted({round(i * (count - 1) / (stops - 1)) for i in range(stops)})


def export(cli, folder, picture, options):
    result = subprocess.run([cli] + options + ["--", picture], cwd=folder, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace")
    lines = {os.path.basename(m.group(1)): [int(m.group(2)), float(m.group(4))] for m in LINE.finditer(result.stderr)}
    for m in REACHED.finditer(result.stderr):
        lines[os.path.basename(m.group(1))][1] = float(m.group(2))
    return lines


def samples_of(folder, base):
    text = open(os.path.join(folder, base + ".inc"), encoding="latin-1").read()
    return [tuple(round(float(v) * 255) for v in m.groups())
            for m in re.finditer(r"\] = +rgb < ([0-9.]+), ([0-9.]+), ([0-9.]+) >;", text)]


def main(arguments):
    if not arguments:
        print(__doc__)
        return 64
    cli = os.path.abspath(arguments[0])
    tolerance = arguments[1] if len(arguments) > 1 else "1"
    work = tempfile.mkdtemp(prefix="huestrip-format-table-")
    pictures = []
    for name, row in made_rows():
        path = os.path.join(work, name + ".png")
        open(path, "wb").write(png_files.png_bytes(len(row), 2, [row, row], png_files.RGB))
        pictures.append((name, path, []))
    for name, row in PHOTOS:
        if os.path.exists(os.path.join(REAL, name)):
            pictures.append(("%s row %d" % (os.path.splitext(os.path.basename(name))[0], row), os.path.join(REAL, name),
                             ["--row", str(row), "--output-dir", work]))
    print("| row | pixels | SVG, CSS, GIMP, GMT, matplotlib, POV-Ray 3.8 at %s/255 | GIMP's even segments, as many |"
          " Blender (32) at %s/255 | huestrip at 31, Blender's blend | Blender's 31 stops |" % (tolerance, tolerance))
    print("|---|---|---|---|---|---|---|")
    for label, path, extra in pictures:
        base = os.path.splitext(os.path.basename(path))[0]
        lines = export(cli, work, path, extra + ["--format", "pov,svg,blender", "--tolerance", tolerance])
        at31 = export(cli, work, path, extra + ["--format", "blender", "--entries", "31"])
        samples = samples_of(work, base)
        stored = lines[base + ".svg"]
        blender = lines[base + "_blender.py"]
        even = deviation(samples, even_segments(len(samples), stored[0]), light=False)
        greedy = deviation(samples, greedy_removal(samples, 31), light=True)
        print("| %s | %d | %d entries, %.2f | %.2f | %d, %.2f | %.2f | %.2f |" %
              (label, len(samples), stored[0], stored[1], even, blender[0], blender[1],
               at31[base + "_blender.py"][1], greedy))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
