"""Checks each program's file that huestrip-cli --format writes in the
program itself: matplotlib evaluates its colour map, Blender its ColorRamp
(ColorRamp.evaluate), GIMP its gradient (gimp-gradient-get-uniform-samples),
GMT its palette (makecpt resamples it at the positions), headless Chromium
renders the SVG and the CSS gradient, and POV-Ray 3.8 renders the colour
map. At every sampled position the program's colour must stay within the
deviation huestrip-cli reported of the picture's own value (plus 0.5/255
where the program renders to bytes, and the few digits GMT prints), and each
file must hold as many entries as its line says, the fewest huestrip found.

The pictures are made rows (waves, hard steps, a dark blend) and the real
photos of Debian's mate-backgrounds when it is installed. A program that is
missing skips its checks with the reason; POV-Ray 3.8 is found through
HUESTRIP_POVRAY38 (the unix/povray of a build of its source).

Usage: formats_check.py HUESTRIP_CLI [--keep]
Exit status 0 when every check that could run passed, 1 otherwise.
"""

import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from results import result  # noqa: E402

FORMATS = ["svg", "css", "ggr", "blender", "cpt", "mpl"]
FILE_OF = {"svg": "%s.svg", "css": "%s.css", "ggr": "%s.ggr", "blender": "%s_blender.py", "cpt": "%s.cpt",
           "mpl": "%s_cmap.py", "pov38": "%s_cm.inc"}
# Programs that render to bytes add their own rounding to what they show.
# Chromium dithers a gradient as it rounds it to bytes, a row taking the
# level below and the next the one above: a column's mean over 32 rows is
# read, allowed a whole level, since on a step as steep as a hard edge its
# few digits of a position move the mean by more than half of one.
ROUNDING = {"svg": 1.0, "css": 1.0, "pov38": 0.5, "ggr": 0.0, "blender": 0.0, "mpl": 0.0,
            # makecpt prints five significant digits: 0.005 of 255 at most.
            "cpt": 0.005}
# Floating-point slack: Blender keeps its colours in 32-bit floats.
SLACK = 0.01
REAL_PICTURES = "/usr/share/backgrounds/mate"
REAL_PICTURE_FILES = [("nature/LadyBird.jpg", 300), ("nature/Storm.jpg", 200), ("abstract/Gulp.png", 100),
                      ("abstract/Elephants_5640x3172.jpg", 1500)]
BOUNDS = [["--tolerance", "1"], ["--tolerance", "4"]]
PYTHON = shutil.which("python3", path="/usr/bin:/bin") or sys.executable


def made_rows():
    waves = [(int(round(127.5 + 127.5 * math.sin(x / 40.0))), int(round(255 * x / 599.0)),
              int(round(127.5 + 127.5 * math.cos(x / 23.0)))) for x in range(600)]
    steps = [((x // 60) * 50 % 256, 255 - (x // 60) * 25, 40 if (x // 30) % 2 else 200) for x in range(300)]
    dark = [(int(round(40 * (x / 399.0) ** 2)), int(round(25 * x / 399.0)), 10 + (x % 97) // 12) for x in range(400)]
    return [("waves.png", waves), ("steps.png", steps), ("dark.png", dark)]


class Checks:
    def __init__(self, cli, work):
        self.cli, self.work = cli, work
        self.failures, self.skips, self.passed = [], [], 0
        self.environment = dict(os.environ, HOME=work, LC_ALL="C.UTF-8")

    def fail(self, what):
        self.failures.append(what)
        result("FAIL " + what)

    def skip(self, what):
        if what not in self.skips:
            self.skips.append(what)
            result("skipped: " + what)

    def run(self, command, cwd=None, environment=None, timeout=600):
        return subprocess.run(command, cwd=cwd or self.work, env=environment or self.environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace",
                              timeout=timeout)


def picture_values(folder, base):
    """The sampled pixels, 0 to 255, from the array file: its three decimals
    of value / 255 give each 8-bit value back."""
    text = open(os.path.join(folder, base + ".inc"), encoding="latin-1").read()
    return [tuple(round(float(v) * 255) for v in m.groups())
            for m in re.finditer(r"\] = +rgb < ([0-9.]+), ([0-9.]+), ([0-9.]+) >;", text)]


def fit_messages(stderr):
    """Each file's line: entries, samples, deviation, and whether proven."""
    lines = {}
    for m in re.finditer(r"^huestrip-cli: (.*?): (?:Blender takes at most 32 elements; )?(\d+) of (\d+) entries, "
                         r"largest deviation ([0-9.]+)/255(, not proven fewest)?$", stderr, re.MULTILINE):
        lines[os.path.basename(m.group(1))] = (int(m.group(2)), int(m.group(3)), float(m.group(4)), not m.group(5))
    # The reached deviation of a map its program's limit held back.
    for m in re.finditer(r"^huestrip-cli: warning: (.*?): \d+ entries cannot stay within .*; the largest deviation "
                         r"reached is ([0-9.]+)/255$", stderr, re.MULTILINE):
        name = os.path.basename(m.group(1))
        if name in lines:
            entries, samples, _, proven = lines[name]
            lines[name] = (entries, samples, float(m.group(2)), proven)
    return lines


def positions(count):
    return [i / (count - 1) if count > 1 else 0.0 for i in range(count)]


def stop_count(fmt, text):
    patterns = {"svg": r"<stop ", "css": r"rgb\([^)]*\) [0-9.]+%", "blender": r"^    \(\S+, \(", "mpl": r"^    \(\S+, \(",
                "pov38": r"^   \[ "}
    if fmt in patterns:
        return len(re.findall(patterns[fmt], text, re.MULTILINE))
    if fmt == "ggr":
        return int(text.splitlines()[2]) + 1
    if fmt == "cpt":
        return len([line for line in text.splitlines() if re.match(r"^[0-9]", line)]) + 1
    return -1


# --- the programs --------------------------------------------------------------

def mpl_values(checks, folder, base, count):
    script = ("import sys, json\nsys.path.insert(0, sys.argv[1])\nimport importlib, matplotlib\n"
              "module = importlib.import_module(sys.argv[2] + '_cmap')\n"
              "cmap = matplotlib.colormaps[sys.argv[2]]\nreverse = matplotlib.colormaps[sys.argv[2] + '_r']\n"
              "n = int(sys.argv[3])\nxs = [i / (n - 1) for i in range(n)]\n"
              "print(json.dumps({'forward': [list(map(float, c[:3])) for c in cmap(xs)],"
              " 'reversed_first': list(map(float, reverse(1.0)[:3])), 'first': list(map(float, cmap(0.0)[:3]))}))\n")
    result = checks.run([PYTHON, "-c", script, folder, base, str(count)])
    if result.returncode != 0:
        checks.fail("matplotlib could not load %s_cmap.py: %s" % (base, result.stderr.strip()[-400:]))
        return None
    data = json.loads(result.stdout)
    if max(abs(a - b) for a, b in zip(data["reversed_first"], data["first"])) > 1e-9:
        checks.fail("%s_r does not start where %s ends" % (base, base))
    return [tuple(v * 255 for v in colour) for colour in data["forward"]]


def blender_values(checks, folder, base, count):
    out = os.path.join(folder, base + "_blender.json")
    script = ("import bpy, json, runpy, sys\nargs = sys.argv[sys.argv.index('--') + 1:]\n"
              "runpy.run_path(args[0])\nrunpy.run_path(args[0])\n"  # twice: the second run replaces
              "material = bpy.data.materials[args[1]]\nnodes = [n for n in material.node_tree.nodes if n.name == args[1]]\n"
              "ramp = nodes[0].color_ramp\nn = int(args[2])\n"
              "data = {'nodes': len(nodes), 'elements': len(ramp.elements), 'interpolation': ramp.interpolation,\n"
              " 'values': [list(ramp.evaluate(i / (n - 1))[:3]) for i in range(n)]}\n"
              "open(args[3], 'w').write(json.dumps(data))\n")
    result = checks.run(["blender", "-b", "--factory-startup", "--python-expr", script, "--",
                         os.path.join(folder, base + "_blender.py"), base, str(count), out])
    if result.returncode != 0 or not os.path.exists(out):
        checks.fail("Blender could not run %s_blender.py: %s" % (base, (result.stdout + result.stderr).strip()[-400:]))
        return None
    data = json.load(open(out))
    if data["nodes"] != 1 or data["interpolation"] != "LINEAR" or data["elements"] > 32:
        checks.fail("%s_blender.py: %d nodes named %s, %s, %d elements" %
                    (base, data["nodes"], base, data["interpolation"], data["elements"]))

    def encode(light):
        light = min(max(light, 0.0), 1.0)
        return light * 12.92 if light <= 0.0031308 else 1.055 * light ** (1 / 2.4) - 0.055
    return [tuple(encode(v) * 255 for v in colour) for colour in data["values"]]


def gimp_values(checks, folder, base, count):
    profile = os.path.join(folder, "gimp-profile")
    os.makedirs(os.path.join(profile, "gradients"), exist_ok=True)
    shutil.copy(os.path.join(folder, base + ".ggr"), os.path.join(profile, "gradients", base + ".ggr"))
    out = os.path.join(folder, base + "_gimp.txt")
    script = ('(let* ((s (cadr (gimp-gradient-get-uniform-samples "%s" %d FALSE))) (p (open-output-file "%s")))'
              ' (let loop ((i 0)) (if (< i (vector-length s)) (begin (write (vector-ref s i) p) (newline p)'
              ' (loop (+ i 1))))) (close-output-port p))' % (base, count, out))
    environment = dict(checks.environment, GIMP2_DIRECTORY=profile)
    result = checks.run(["gimp", "-i", "-f", "-b", script, "-b", "(gimp-quit 0)"], environment=environment)
    if not os.path.exists(out):
        checks.fail("GIMP did not sample %s.ggr: %s" % (base, (result.stdout + result.stderr).strip()[-400:]))
        return None
    numbers = [float(line) for line in open(out).read().split()]
    return [tuple(v * 255 for v in numbers[i * 4:i * 4 + 3]) for i in range(count)]


def gmt_values(checks, folder, base, count):
    # makecpt resamples the palette continuously (-Z) at the listed values,
    # each slice's colours being GMT's own lookup at its two ends.
    at = positions(count)
    listed = os.path.join(folder, base + "_positions.txt")
    open(listed, "w").write("".join("%.17g\n" % p for p in at))
    result = checks.run(["gmt", "makecpt", "-C" + os.path.join(folder, base + ".cpt"), "-T" + listed, "-Z", "-Fr"], cwd=folder)
    if result.returncode != 0:
        checks.fail("GMT could not resample %s.cpt: %s" % (base, result.stderr.strip()[-400:]))
        return None
    values = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 4 and re.match(r"^[0-9.eE+-]+$", fields[0]):
            values[float(fields[0])] = tuple(float(v) for v in fields[1].split("/"))
            values[float(fields[2])] = tuple(float(v) for v in fields[3].split("/"))
    found = []
    for p in at:
        near = min(values, key=lambda z: abs(z - p))
        found.append(values[near] if abs(near - p) < 1e-9 else None)
    return found


def chromium_rows(checks, folder, page, width, name):
    shot = os.path.join(folder, name + ".png")
    result = checks.run(["chromium", "--headless", "--disable-gpu", "--no-sandbox", "--hide-scrollbars",
                         "--force-device-scale-factor=1", "--window-size=%d,40" % width, "--screenshot=" + shot,
                         "file://" + page], timeout=120)
    if not os.path.exists(shot):
        checks.fail("Chromium did not render %s: %s" % (page, result.stderr.strip()[-400:]))
        return None
    # Chromium dithers a gradient as it rounds it to bytes: a column's mean
    # over 32 rows is its colour there.
    _, _, rows = png_files.read_rgb(shot)
    return [tuple(sum(rows[y][x][c] for y in range(4, 36)) / 32.0 for c in range(3)) for x in range(width)]


def svg_values(checks, folder, base, count):
    # The file's gradient, as it stands, on a rectangle from x = 0.5 one unit
    # a sample: each column's centre falls on a sample's position. A stroke
    # of the same paint covers the end columns whole with the gradient's pad.
    text = open(os.path.join(folder, base + ".svg"), encoding="utf-8").read()
    defs = re.search(r"<defs>.*</defs>", text, re.DOTALL).group(0)
    identifier = re.search(r'<linearGradient id="([^"]+)"', text).group(1)
    page = os.path.join(folder, base + "_svg.html")
    open(page, "w", encoding="utf-8").write(
        '<!DOCTYPE html><html><body style="margin:0;background:#fff">'
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="40" style="display:block">%s'
        '<rect x="0.5" y="4" width="%d" height="32" fill="url(#%s)" stroke="url(#%s)" stroke-width="1"/></svg>'
        '</body></html>' % (count, defs, count - 1, identifier, identifier))
    row = chromium_rows(checks, folder, page, count, base + "_svg")
    return None if row is None else [tuple(row[i]) for i in range(count)]


def css_values(checks, folder, base, count):
    # The file's class on a box as wide as the samples' span, moved half a
    # pixel right, so that each column's centre falls on a sample's position.
    # Chromium blends a column that straddles the box's edge, so the two end
    # positions are not read here (the SVG's check reads them).
    identifier = re.search(r"^\.(\S+) \{", open(os.path.join(folder, base + ".css"), encoding="utf-8").read(),
                           re.MULTILINE).group(1)
    page = os.path.join(folder, base + "_css.html")
    open(page, "w", encoding="utf-8").write(
        '<!DOCTYPE html><html><head><link rel="stylesheet" href="%s.css"><style>html,body{margin:0;background:#fff}'
        '#ramp{position:absolute;left:0;top:0;width:%dpx;height:40px;transform:translateX(0.5px)}</style></head>'
        '<body><div id="ramp" class="%s"></div></body></html>' % (base, count - 1, identifier))
    row = chromium_rows(checks, folder, page, count, base + "_css")
    return None if row is None else [None] + [tuple(row[i]) for i in range(1, count - 1)] + [None]


def pov38_values(checks, folder, base, count, povray):
    # An orthographic camera over the map's gradient x, one column a sample,
    # each column's centre on a sample's position; the pattern is scaled a
    # hair and moved so that neither end wraps round to the other.
    # The demo scene itself must parse and render in 3.8 first.
    demo = checks.run([povray, "+IPOV_" + base + ".pov", "+O" + base + "_demo38.png", "+FN", "+W32", "+H24", "-D",
                       "+WT2"], cwd=folder)
    if demo.returncode != 0:
        checks.fail("POV-Ray 3.8 did not render POV_%s.pov: %s" % (base, (demo.stdout + demo.stderr).strip()[-600:]))
    scene = os.path.join(folder, base + "_check38.pov")
    text = open(os.path.join(folder, "POV_" + base + ".pov"), encoding="latin-1").read()
    include = re.search(r'^#include .*$', text, re.MULTILINE).group(0)
    identifier = re.search(r"color_map \{ (\S+)\}", text).group(1)
    span = count / (count - 1)
    open(scene, "w", encoding="latin-1").write(
        "#version 3.8;\nglobal_settings { assumed_gamma 1.0 }\n%s\n"
        "plane { z, 0 texture { pigment { gradient x color_map { %s } scale 1.000000004 translate -0.000000002 } finish { ambient 0 diffuse 0 emission 1 } } }\n"
        "camera { orthographic location <0.5, 0.5, -1> look_at <0.5, 0.5, 0> right x*%.17g up y*%.17g }\n"
        % (include, identifier, span, span * 4 / count))
    out = os.path.join(folder, base + "_pov38.png")
    result = checks.run([povray, "+I" + scene, "+O" + out, "+FN", "+W%d" % count, "+H4", "-D", "-A", "+WT2"], cwd=folder)
    if result.returncode != 0 or not os.path.exists(out):
        checks.fail("POV-Ray 3.8 did not render %s: %s" % (scene, (result.stdout + result.stderr).strip()[-600:]))
        return None
    _, _, rows = png_files.read_rgb(out)
    return [tuple(rows[2][i]) for i in range(count)]


# --- one picture ---------------------------------------------------------------

def judge(checks, label, fmt, values, truth, deviation):
    allowed = deviation + ROUNDING[fmt] + SLACK
    worst, where = 0.0, None
    for index, (got, want) in enumerate(zip(values, truth)):
        if got is None:
            continue
        difference = max(abs(got[c] - want[c]) for c in range(3))
        if difference > worst:
            worst, where = difference, index
    if worst > allowed:
        checks.fail("%s %s: %.3f/255 at sample %s, above %.2f + %.3f" % (label, fmt, worst, where, deviation,
                                                                     allowed - deviation))
    else:
        checks.passed += 1
        print("ok %s %s: at most %.3f/255 (reported %.2f)" % (label, fmt, worst, deviation))


def check_picture(checks, folder, picture, extra, bound, programs, povray38):
    base = os.path.splitext(os.path.basename(picture))[0]
    label = "%s %s" % (base, " ".join(bound))
    command = [checks.cli, "--format", "pov," + ",".join(FORMATS)] + extra + bound + ["--", picture]
    result = checks.run(command, cwd=folder)
    if result.returncode != 0:
        checks.fail("%s: huestrip-cli failed: %s" % (label, result.stderr.strip()))
        return
    truth = picture_values(folder, base)
    lines = fit_messages(result.stderr)
    wanted = [(fmt, FILE_OF[fmt] % base) for fmt in FORMATS]
    if povray38:
        result38 = checks.run([checks.cli, "--format", "pov38", "--srgb"] + extra + bound + ["--", picture], cwd=folder)
        lines.update({FILE_OF["pov38"] % base: line for name, line in fit_messages(result38.stderr).items()
                      if name == os.path.basename(picture)})
        wanted.append(("pov38", FILE_OF["pov38"] % base))
    for fmt, name in wanted:
        if name not in lines:
            checks.fail("%s: no line for %s in %r" % (label, name, result.stderr))
            continue
        entries, samples, deviation, proven = lines[name]
        text = open(os.path.join(folder, name), encoding="utf-8", errors="replace").read()
        if samples != len(truth) or stop_count(fmt, text) != entries or not proven:
            checks.fail("%s %s: %d stops in the file, %d entries of %d said (%d sampled), proven %s" %
                        (label, fmt, stop_count(fmt, text), entries, samples, len(truth), proven))
        program = programs.get(fmt)
        if program is None:
            continue
        values = program(checks, folder, base, len(truth))
        if values is not None:
            judge(checks, label, fmt, values, truth, deviation)


def main(arguments):
    if not arguments:
        print(__doc__)
        return 64
    cli = os.path.abspath(arguments[0])
    keep = "--keep" in arguments[1:]
    work = tempfile.mkdtemp(prefix="huestrip-formats-")
    checks = Checks(cli, work)
    programs = {}
    have_matplotlib = subprocess.run([PYTHON, "-c", "import matplotlib"], stderr=subprocess.DEVNULL).returncode == 0
    for fmt, ready, program, reason in (
            ("mpl", have_matplotlib, mpl_values, "matplotlib: install python3-matplotlib"),
            ("blender", shutil.which("blender"), blender_values, "Blender: install blender"),
            ("ggr", shutil.which("gimp"), gimp_values, "GIMP: install gimp"),
            ("cpt", shutil.which("gmt"), gmt_values, "GMT: install gmt"),
            ("svg", shutil.which("chromium"), svg_values, "SVG in Chromium: install chromium"),
            ("css", shutil.which("chromium"), css_values, "CSS in Chromium: install chromium")):
        if ready:
            programs[fmt] = program
        else:
            checks.skip(reason)
    povray38 = os.environ.get("HUESTRIP_POVRAY38", "")
    if povray38 and os.access(povray38, os.X_OK):
        programs["pov38"] = lambda c, f, b, n: pov38_values(c, f, b, n, povray38)
    else:
        checks.skip("POV-Ray 3.8: set HUESTRIP_POVRAY38 to the unix/povray of a build of its source")
        povray38 = ""
    pictures = []
    for name, row in made_rows():
        path = os.path.join(work, name)
        open(path, "wb").write(png_files.png_bytes(len(row), 2, [row, row], png_files.RGB))
        pictures.append((path, []))
    present = [(os.path.join(REAL_PICTURES, name), row) for name, row in REAL_PICTURE_FILES
               if os.path.exists(os.path.join(REAL_PICTURES, name))]
    if len(present) < len(REAL_PICTURE_FILES):
        checks.skip("%d real photos: install mate-backgrounds for them" % (len(REAL_PICTURE_FILES) - len(present)))
    for path, row in present:
        copy = os.path.join(work, os.path.basename(path))
        shutil.copy(path, copy)
        pictures.append((copy, ["--row", str(row)]))
    for path, extra in pictures:
        for bound in BOUNDS:
            check_picture(checks, work, path, extra, bound, programs, povray38)
    result("%d checks passed, %d failed, %d skipped" % (checks.passed, len(checks.failures), len(checks.skips)))
    if keep:
        print("files kept in " + work)
    else:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if checks.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
