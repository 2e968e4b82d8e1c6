#!/usr/bin/env python3
"""Times huestrip-cli against the decode floor, ImageMagick and Pillow, and
measures its peak memory on large pictures and on files made to exhaust it.

Usage: bench.py BUILD_DIR [RUNS]
BUILD_DIR holds bin/huestrip-cli and bench/{decode_floor,make_picture}; the
pictures are made once in BUILD_DIR/bench-pictures and reused.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MIB = 1024 * 1024

# Whatever the picture, huestrip keeps one row of it: its peak memory must stay
# under this bound, however large the picture or its file. The one exemption
# is a progressive JPEG, whose coefficients libjpeg keeps for the whole
# picture while it is read: for it, the bound is this plus those.
MEMORY_BOUND = 64 * MIB
# A small picture followed by a hole: a file that is read whole costs this much.
SPARSE_SIZE = 5 * 1000 ** 3


class Picture:
    def __init__(self, name, width, height, kind, interlace=False, peers=True, wall_limit=1.05, runs=None,
                 hole=0, source=None):
        self.name, self.width, self.height, self.kind = name, width, height, kind
        self.interlace, self.peers, self.wall_limit, self.runs, self.hole = interlace, peers, wall_limit, runs, hole
        # A picture taken from a file of the system instead of made.
        self.source = source

    def describe(self):
        if self.kind == "progressive-jpeg":
            return "%d x %d progressive JPEG" % (self.width, self.height)
        return "%d x %d %s%s" % (self.width, self.height, self.kind.upper(), ", Adam7" if self.interlace else "")


PICTURES = [
    Picture("rgb8192.png", 8192, 8192, "rgb"),
    Picture("rgba8192.png", 8192, 8192, "rgba"),
    Picture("adam7-8192.png", 8192, 8192, "rgb", interlace=True),
    # The text path: two rows of a very wide picture, where writing the lines
    # costs more than decoding them.
    Picture("wide32767.png", 32767, 2, "rgb", wall_limit=3.0),
    # Pictures of zeros that compress a thousandfold, and a small picture with
    # a hole of 5 GB after it: files made to take the reader's memory.
    Picture("zero-1000000x1000.png", 1000000, 1000, "zero", peers=False, wall_limit=None, runs=1),
    Picture("zero-1000000x8000.png", 1000000, 8000, "zero", peers=False, wall_limit=None, runs=1),
    Picture("sparse-5GB.png", 256, 256, "rgb", peers=False, wall_limit=None, hole=SPARSE_SIZE),
    # A large photo as a progressive JPEG (4:2:2), from Debian's
    # mate-backgrounds; the decode floor reads only PNG.
    Picture("elephants-5640x3172.jpg", 5640, 3172, "progressive-jpeg", wall_limit=None,
            source="/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg"),
]


def jpeg_coefficient_bytes(path):
    """What libjpeg keeps of a progressive JPEG while it reads it: every
    component's 8 x 8 blocks, padded to whole MCUs, of 64 two-byte
    coefficients. From the file's start-of-frame segment."""
    with open(path, "rb") as file:
        data = file.read()
    at = 2
    while at + 4 <= len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = int.from_bytes(data[at + 5:at + 7], "big"), int.from_bytes(data[at + 7:at + 9], "big")
            factors = [(data[at + 11 + 3 * i] >> 4, data[at + 11 + 3 * i] & 15) for i in range(data[at + 9])]
            most_h, most_v = max(h for h, _ in factors), max(v for _, v in factors)
            mcus_across, mcus_down = -(-width // (8 * most_h)), -(-height // (8 * most_v))
            return sum(mcus_across * h * mcus_down * v * 64 * 2 for h, v in factors)
        at += 2 + length
    raise ValueError("%s has no start-of-frame segment" % path)


def memory_bound(path, picture):
    if picture.kind == "progressive-jpeg":
        return MEMORY_BOUND + jpeg_coefficient_bytes(path)
    return MEMORY_BOUND


def pixel_store(width, height, kind):
    """Bytes of a whole decoded bitmap: rows of 3 or 4 bytes a pixel, padded to 4."""
    row = width * (4 if kind == "rgba" else 3)
    return (row + 3) // 4 * 4 * height


def make_picture(build, folder, picture):
    path = os.path.join(folder, picture.name)
    if os.path.exists(path):
        return path
    if picture.source:
        if not os.path.exists(picture.source):
            return None
        shutil.copyfile(picture.source, path)
        return path
    print("making %s (%s%s)" % (picture.name, picture.describe(), ", then a hole" if picture.hole else ""), flush=True)
    command = [os.path.join(build, "bench", "make_picture"), str(picture.width), str(picture.height),
               picture.kind, path + ".part"]
    subprocess.run(command + (["adam7"] if picture.interlace else []), check=True)
    if picture.hole:
        os.truncate(path + ".part", picture.hole)
    os.replace(path + ".part", path)
    return path


def pillow_python():
    """The first python3 that has Pillow: Debian's python3-pil lives in /usr/bin."""
    for candidate in ("/usr/bin/python3", shutil.which("python3")):
        if candidate and subprocess.run([candidate, "-c", "import PIL"], stderr=subprocess.DEVNULL).returncode == 0:
            return candidate
    return None


def imagemagick_convert():
    """ImageMagick's own convert, not a wrapper that may stand in front of it."""
    for candidate in ("/usr/bin/convert", "/usr/bin/convert-im6.q16", shutil.which("convert")):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    return None


def relaxed_imagemagick_policy(folder):
    """A copy of ImageMagick's policy with its width and height limits raised,
    for pictures wider than Debian's 16K pixels; None when there is no policy."""
    for source in ("/etc/ImageMagick-6/policy.xml", "/etc/ImageMagick-7/policy.xml"):
        if os.path.exists(source):
            with open(source) as file:
                policy = file.read()
            for name in ("width", "height"):
                policy = policy.replace('name="%s" value="16KP"' % name, 'name="%s" value="64KP"' % name)
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "policy.xml"), "w") as file:
                file.write(policy)
            return dict(os.environ, MAGICK_CONFIGURE_PATH=folder)
    return None


def measure(command, runs, environment=None):
    """Median and spread of the wall time, and the largest peak resident set,
    over `runs` runs after one warm-up run; None with the reason on failure."""
    walls, peaks = [], []
    with tempfile.NamedTemporaryFile(prefix="huestrip-bench.", suffix=".time") as report:
        for attempt in range(runs + 1):
            start = time.perf_counter()
            result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + command, env=environment,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, errors="replace")
            wall = time.perf_counter() - start
            if result.returncode != 0:
                lines = [line for line in result.stderr.splitlines() if line.strip() and "exit status" not in line]
                return None, "exit %d: %s" % (result.returncode, lines[0] if lines else "no message")
            with open(report.name) as file:
                peak_kib = int(file.read().split()[-1])
            if attempt > 0:
                walls.append(wall)
                peaks.append(peak_kib * 1024)
    return {"median": statistics.median(walls), "low": min(walls), "high": max(walls), "peak": max(peaks)}, None


def main(arguments):
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 64
    build = os.path.abspath(arguments[0])
    runs = int(arguments[1]) if len(arguments) > 1 else 5
    folder = os.path.join(build, "bench-pictures")
    os.makedirs(folder, exist_ok=True)
    pictures = []
    for picture in PICTURES:
        if make_picture(build, folder, picture):
            pictures.append(picture)
        else:
            print("no %s: %s is not there" % (picture.name, picture.source))

    python, convert = pillow_python(), imagemagick_convert()
    tools = [
        ("floor", lambda path, width: [os.path.join(build, "bench", "decode_floor"), path]),
        ("huestrip-cli", lambda path, width: [os.path.join(build, "bin", "huestrip-cli"), "--", path]),
    ]
    if convert:
        tools.append(("ImageMagick", lambda path, width: [convert, path, "-crop", "%dx1+0+1" % width, "txt:-"]))
    if python:
        tools.append(("Pillow", lambda path, width: [python, os.path.join(HERE, "pillow_row.py"), path]))

    print("\n%d runs each after one warm-up; wall time median (low-high), peak resident memory" % runs)
    verdicts = []
    for picture in pictures:
        name, width, height, kind = picture.name, picture.width, picture.height, picture.kind
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        bound = memory_bound(path, picture)
        print("\n%s: %s, file %.1f MiB, whole pixel store %.1f MiB"
              % (name, picture.describe(), size / MIB, pixel_store(width, height, kind) / MIB))
        if bound != MEMORY_BOUND:
            print("  libjpeg's coefficients of the whole picture: %.1f MiB" % ((bound - MEMORY_BOUND) / MIB))
        figures = {}
        for tool, command in tools:
            if not picture.peers and tool not in ("floor", "huestrip-cli"):
                continue
            if tool == "floor" and not name.endswith(".png"):
                continue
            figure, problem = measure(command(path, width), picture.runs or runs)
            if figure is None:
                print("  %-13s failed (%s)" % (tool, problem))
                relaxed = relaxed_imagemagick_policy(os.path.join(folder, "imagemagick")) if tool == "ImageMagick" else None
                if relaxed is None:
                    continue
                figure, problem = measure(command(path, width), runs, relaxed)
                if figure is None:
                    print("  %-13s failed also with its width limit raised (%s)" % (tool, problem))
                    continue
                print("  %-13s (the figures below with its policy's width and height limit raised to 64K)" % tool)
            figures[tool] = figure
            floor = figures.get("floor")
            ratio = " %5.2fx floor" % (figure["median"] / floor["median"]) if floor else ""
            print("  %-13s %8.3f s (%.3f-%.3f)%s  peak %7.1f MiB"
                  % (tool, figure["median"], figure["low"], figure["high"], ratio, figure["peak"] / MIB))
        ours = figures.get("huestrip-cli")
        if not ours:
            verdicts.append("%s: huestrip-cli failed" % name)
            continue
        for tool in ("ImageMagick", "Pillow"):
            if tool in figures:
                print("  huestrip-cli / %-11s %5.2f in time, %5.2f in memory"
                      % (tool, ours["median"] / figures[tool]["median"], ours["peak"] / figures[tool]["peak"]))
        limit = picture.wall_limit
        checks = [("wall <= %.2f x floor" % limit,
                   "floor" in figures and ours["median"] <= limit * figures["floor"]["median"])] if limit else []
        checks += [("faster than " + tool, ours["median"] < figures[tool]["median"])
                   for tool in ("ImageMagick", "Pillow") if tool in figures]
        checks.append(("peak <= %.1f MiB" % (bound / MIB), ours["peak"] <= bound))
        for what, met in checks:
            verdicts.append("%s: %s: %s" % (name, what, "met" if met else "NOT met"))

    print("\ntargets")
    for verdict in verdicts:
        print("  " + verdict)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
