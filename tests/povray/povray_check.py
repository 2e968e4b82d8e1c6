#!/usr/bin/env python3
"""Exports test pictures with huestrip-cli and renders the results in POV-Ray.

For each picture: the scene file must parse and render, as written and when
included from a 3.7 scene, and the panel must show the row's colours in ramp
order (first pixel at the bottom, last at the top) by the gamma rule that the
renders show; a small scene that includes the array file must print the first
and last element as written. Where POV-Ray 3.7 refuses what it gets (a picture
257 pixels wide, a folder name beyond ASCII) huestrip-cli must warn, and what
POV-Ray says is recorded.

The options: the --srgb scene must render its panel in the picture's own
colours (within 2 per channel where the map holds a sampled colour), and the
--alpha transmit array and colour map must parse and give back each pixel's
transmit value through #debug, and its scene must show the ramp blended once
over the background; two exports with --name must be included in
one scene and give back their own colours; a --band and a --line export must
render along their samples. A 1,000-pixel row of smooth blends, hard edges
and noise, exported with --tolerance 1 and with --entries 256 (plain and with
--srgb), must give a colour map that POV-Ray 3.7 accepts, and the panel must
show the row resampled to the panel's height within the tolerance (for
--entries: the deviation huestrip-cli reported) plus the render's rounding.
A curved dark blend exported with --delta-e 1 (plain and with --srgb) must
render within CIEDE2000 1 of the row, plus what rounding to bytes alone moves
the row's own colour.

With --studio PROBE (huestrip-studio-probe, which exports as a fresh start
of huestrip-studio does), every test picture wider than 256 pixels and the
real photos of the mate-backgrounds package (when it is installed) are
exported at the studio's default choices, and POV-Ray 3.7 must render each
scene: the studio fits such a line to at most 256 entries.

Usage: povray_check.py HUESTRIP_CLI [--studio PROBE] [--keep]
Exit status 0 when every check passed, 1 otherwise.
"""

import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import png_files  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from results import result  # noqa: E402

# At most two render threads, and no more than the jobs scripts/test allows.
RENDER_THREADS = 1 if os.environ.get("HUESTRIP_JOBS") == "1" else 2

RENDER_WIDTH, RENDER_HEIGHT = 160, 120

# Where the generated scene puts things: the camera sits at z = -2.5 looking at
# the origin with a horizontal angle of 70 degrees and a right vector of
# image_width / image_height; the panel's front face is the unit square at
# z = -1 moved by -0.5 in x and y, and its texture moves with it, so the ramp
# position on the face is y + 0.5.
CAMERA_Z, FACE_Z, CAMERA_ANGLE = -2.5, -1.0, 70.0

# How far the computed position of a pixel's ray may be off (a tenth of a
# rendered row), and how far a colour may be off after its 3-decimal text.
POSITION_SLACK = 0.0015
COLOUR_TEXT_SLACK = 0.0005
BYTE_SLACK = 0.75

BLEND_MAP_LIMIT_TEXT = "Blend_Map too long"
BARE_INCLUDE_TEXT = "by its bare name: render it in its folder"
NO_INCLUDE_TEXT = "opens it in no form"


# --- test pictures ----------------------------------------------------------

class Picture:
    """A test picture: its file name, its PNG bytes and the colours of the row
    that huestrip samples, as (red, green, blue) bytes."""

    def __init__(self, file_name, width, height, rows, colour_type, bit_depth=8, sampled=None):
        self.file_name = file_name
        self.width, self.height = width, height
        self.data = png_files.png_bytes(width, height, rows, colour_type, bit_depth)
        self.sampled = sampled

    @property
    def base_name(self):
        return self.file_name[:-4]

    @property
    def identifier(self):
        return "CM_" + re.sub(r"[^A-Za-z0-9_]", "_", self.base_name)


def rgb_picture(file_name, row, height=2, sampled_row=1):
    """An RGB picture whose sampled row is `row`; every other row holds colours
    that differ from it, so sampling the wrong row shows."""
    other = [(255 - r, (g + 97) % 256, 255 - b) for r, g, b in row]
    rows = [list(row) if y == sampled_row else other for y in range(height)]
    return Picture(file_name, len(row), height, rows, png_files.RGB, sampled=list(row))


def ramp_row(width):
    return [(x * 255 // (width - 1), 255 - x * 255 // (width - 1), 128 + round(100 * math.sin(x / 20)))
            for x in range(width)]


def hue(x, count):
    """Fully saturated hues around the circle, so neighbours differ strongly."""
    sector, part = divmod(6.0 * x / count, 1.0)
    rising, falling = round(255 * part), round(255 * (1 - part))
    return [(255, rising, 0), (falling, 255, 0), (0, 255, rising),
            (0, falling, 255), (rising, 0, 255), (255, 0, falling)][int(sector)]


def test_pictures():
    pictures = [
        rgb_picture("sunset.png", [(255, 128, 0), (0, 64, 255), (12, 200, 99)]),
        rgb_picture("single.png", [(200, 40, 90)]),
        rgb_picture("pair.png", [(255, 0, 0), (0, 0, 255)], height=3),
        rgb_picture("ramp256.png", ramp_row(256)),
        rgb_picture("ramp257.png", ramp_row(257)),
    ]
    # Alpha must not change the colours, and the blank and dash in the name must
    # not reach the identifier.
    colours = [hue(x, 12) for x in range(12)]
    rows = [[(r, g, b, (x * 23) % 256) for x, (r, g, b) in enumerate(colours)],
            [(r, g, b, (x * 41 + 7) % 256) for x, (r, g, b) in enumerate(colours)],
            [(0, 0, 0, 255)] * 12]
    pictures.append(Picture("my-ramp 2.png", 12, 3, rows, png_files.RGBA, sampled=colours))
    # A picture one row high is sampled along that row; 16-bit samples give their
    # high byte.
    samples = [x * 6 * 256 + (x * 71) % 256 for x in range(40)]
    pictures.append(Picture("strip.png", 40, 1, [[(s,) for s in samples]], png_files.GREY, 16,
                            sampled=[(s >> 8,) * 3 for s in samples]))
    return pictures


# --- how POV-Ray turns a colour-map value into a byte ------------------------

def srgb_encode(value):
    return 12.92 * value if value <= 0.0031308 else 1.055 * value ** (1 / 2.4) - 0.055


TRANSFERS = {
    "linear": lambda value: value,
    "gamma 2.2": lambda value: value ** (1 / 2.2),
    "sRGB": srgb_encode,
}

# A candidate rule: byte = round(255 * transfer(min(1, factor * value))). With
# no light in the scene the factor is the finish's emission plus its ambient,
# which is 0.1 unless the finish says otherwise.
DEFAULT_AMBIENT = 0.1


def light_factor(scene_text):
    finish = re.search(r"finish\s*\{([^}]*)\}", scene_text)
    body = finish.group(1) if finish else ""
    ambient = re.search(r"\bambient\s+([0-9.]+)", body)
    emission = re.search(r"\bemission\s+([0-9.]+)", body)
    return round((float(ambient.group(1)) if ambient else DEFAULT_AMBIENT) +
                 (float(emission.group(1)) if emission else 0.0), 6)


def candidate_rules(factor):
    return [(each, transfer) for each in sorted({1.0, 1.1, factor}) for transfer in TRANSFERS]


def rule_name(rule):
    factor, transfer = rule
    clipped = "min(1, v)" if factor == 1.0 else "min(1, %g v)" % factor
    if transfer == "linear":
        return "round(255 %s)" % clipped
    if transfer == "gamma 2.2":
        return "round(255 %s^(1/2.2))" % clipped
    return "round(255 sRGB(%s))" % clipped


def byte_band(rule, low, high):
    """The bytes a rule allows for a colour-map value between low and high."""
    factor, transfer = rule
    ends = [255 * TRANSFERS[transfer](min(1.0, max(0.0, factor * v))) for v in (low, high)]
    return min(ends) - 0.5 - BYTE_SLACK, max(ends) + 0.5 + BYTE_SLACK


# --- where the ramp lies in the render ---------------------------------------

def ramp_position(row, width=RENDER_WIDTH, height=RENDER_HEIGHT):
    """Ramp position at the face for the ray through the centre of a render row."""
    direction = 0.5 * (width / height) / math.tan(math.radians(CAMERA_ANGLE / 2))
    up = 0.5 - (row + 0.5) / height
    return (FACE_Z - CAMERA_Z) * up / direction + 0.5


def face_columns(width=RENDER_WIDTH, height=RENDER_HEIGHT):
    direction = 0.5 * (width / height) / math.tan(math.radians(CAMERA_ANGLE / 2))
    half = 0.5 * direction / (FACE_Z - CAMERA_Z) / (width / height) * width
    centre = width / 2
    return [int(centre - 0.6 * half), int(centre), int(centre + 0.6 * half)]


def map_value(sampled, position, channel):
    """The colour-map value at a position, as POV-Ray blends the entries."""
    count = len(sampled)
    if count == 1:
        return sampled[0][channel] / 255
    scaled = min(max(position, 0.0), 1.0) * (count - 1)
    index = min(int(scaled), count - 2)
    part = scaled - index
    return ((1 - part) * sampled[index][channel] + part * sampled[index + 1][channel]) / 255


def value_range(sampled, position, channel):
    values = [map_value(sampled, position + shift, channel)
              for shift in (-POSITION_SLACK, 0.0, POSITION_SLACK)]
    # Between two positions the blend is monotonic unless an entry lies there.
    count = len(sampled)
    if count > 1:
        for index in range(count):
            entry = index / (count - 1)
            if position - POSITION_SLACK < entry < position + POSITION_SLACK:
                values.append(sampled[index][channel] / 255)
    return min(values) - COLOUR_TEXT_SLACK, max(values) + COLOUR_TEXT_SLACK


def panel_mismatches(rows, sampled, rule):
    """Every checked panel pixel whose colour the rule does not allow."""
    mismatches, checked = [], 0
    for row in range(RENDER_HEIGHT):
        position = ramp_position(row)
        if not 0.002 < position < 0.998:
            continue
        for column in face_columns():
            got = rows[row][column]
            checked += 1
            for channel in range(3):
                low, high = byte_band(rule, *value_range(sampled, position, channel))
                if not low <= got[channel] <= high:
                    mismatches.append((row, column, position, channel, got[channel], low, high))
                    break
    return checked, mismatches


# --- running the tools -------------------------------------------------------

class Runner:
    def __init__(self, cli, work):
        self.cli, self.work = cli, work
        self.failures = []
        self.factor = None
        self.environment = dict(os.environ, HOME=work, LC_ALL="C.UTF-8")

    def fail(self, what):
        self.failures.append(what)
        result("FAIL " + what)

    def run(self, command, cwd=None, environment=None):
        return subprocess.run(command, cwd=cwd or self.work, env=environment or self.environment,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                              errors="replace", timeout=300)

    def export(self, file_name, cwd=None):
        return self.run([self.cli, "--", file_name], cwd=cwd)

    def render(self, scene, output, cwd=None, size=(RENDER_WIDTH, RENDER_HEIGHT)):
        # -D: no display window; -A: no anti-aliasing, so each pixel is the
        # colour at its ray; two threads keep the render light on a small
        # machine, one where HUESTRIP_JOBS allows no more.
        # The I/O restriction of povray.conf allows the current folder, which
        # holds every file of the scene.
        # POV-Ray splits an option at blanks unless its value is quoted.
        result = self.run(["povray", '+I"%s"' % scene, '+O"%s"' % output, "+FN",
                           "+W%d" % size[0], "+H%d" % size[1], "-D", "-A", "+WT%d" % RENDER_THREADS], cwd=cwd)
        return result, result.stdout + result.stderr

    def debug_messages(self, scene):
        result = self.run(["povray", '+I"%s"' % scene, "-F", "-D", "+W8", "+H8", "+WT1"])
        text = result.stdout + result.stderr
        return result, text, dict(re.findall(r"^huestrip-(\w+) (.*)$", text, re.MULTILINE))


def povray_problems(povray_output):
    """POV-Ray's parse errors, each joined with the lines it wraps onto (they
    start with a blank), and its fatal message."""
    messages, current = [], None
    for line in povray_output.splitlines():
        if current is not None and line.startswith(" ") and line.strip():
            current.append(line.strip())
            continue
        if current is not None:
            messages.append(" ".join(current))
            current = None
        if re.search(r"Parse Error|Fatal error|Render failed", line):
            current = [line.strip()]
    if current is not None:
        messages.append(" ".join(current))
    unique = []
    for message in messages:
        if message not in unique:
            unique.append(message)
    return unique


def three_decimals(sampled_colour):
    return " ".join("%.3f" % (channel / 255) for channel in sampled_colour)


def check_array_file(runner, picture):
    scene = "array_%s.pov" % picture.base_name.replace(" ", "_")
    with open(os.path.join(runner.work, scene), "w") as file:
        file.write('#version 3.7;\n'
                   'global_settings { assumed_gamma 1.0 }\n'
                   '#include "%s"\n'
                   '#debug concat("huestrip-first ", vstr(3, array_cm[0], " ", 0, 3), "\\n")\n'
                   '#debug concat("huestrip-last ", vstr(3, array_cm[cnt_X - 1], " ", 0, 3), "\\n")\n'
                   '#debug concat("huestrip-size ", str(cnt_X, 0, 0), " ", str(cnt_Y, 0, 0), " ",'
                   ' str(dimension_size(array_cm, 1), 0, 0), "\\n")\n'
                   % os.path.join(runner.work, picture.base_name + ".inc"))
    result, text, printed = runner.debug_messages(scene)
    expected = {
        "first": three_decimals(picture.sampled[0]),
        "last": three_decimals(picture.sampled[-1]),
        "size": "%d %d %d" % (picture.width, picture.height, picture.width),
    }
    if result.returncode != 0 or printed != expected:
        runner.fail("%s: the array file in POV-Ray printed %r, expected %r (povray exit %d)%s"
                    % (picture.base_name + ".inc", printed, expected, result.returncode,
                       "".join("\n     " + line for line in povray_problems(text))))
        return
    print("ok   %s: array_cm[0] = %s, array_cm[%d] = %s, cnt_X x cnt_Y = %d x %d"
          % (picture.base_name + ".inc", expected["first"], picture.width - 1, expected["last"],
             picture.width, picture.height))


def check_render(runner, picture, scene, label, rule):
    output = "render_%s_%s.png" % (re.sub(r"\W", "_", label), re.sub(r"\W", "_", picture.base_name))
    result, text = runner.render(scene, output)
    if result.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text):
        runner.fail("%s (%s): POV-Ray did not render it (exit %d)%s"
                    % (scene, label, result.returncode,
                       "".join("\n     " + line for line in povray_problems(text))))
        return None
    width, height, rows = png_files.read_rgb(os.path.join(runner.work, output))
    if (width, height) != (RENDER_WIDTH, RENDER_HEIGHT):
        runner.fail("%s: render is %d x %d, expected %d x %d"
                    % (output, width, height, RENDER_WIDTH, RENDER_HEIGHT))
        return None
    checked, mismatches = panel_mismatches(rows, picture.sampled, rule)
    if mismatches:
        row, column, position, channel, got, low, high = mismatches[0]
        runner.fail("%s (%s): %d of %d panel pixels off the ramp; first at row %d column %d "
                    "(ramp position %.4f): channel %d is %d, expected %.1f to %.1f by %s"
                    % (scene, label, len(mismatches), checked, row, column, position, channel,
                       got, low, high, rule_name(rule)))
        return rows
    print("ok   %s (%s): renders; %d panel pixels follow the ramp bottom to top as %s"
          % (scene, label, checked, rule_name(rule)))
    return rows


def fit_table(rows, sampled, factor):
    """How well each candidate rule explains a render: count of pixels outside
    the band each allows."""
    return [(rule, len(panel_mismatches(rows, sampled, rule)[1])) for rule in candidate_rules(factor)]


def report_fit(label, table, expected_rule, runner):
    print("     rule fit for the render %s (panel pixels outside each rule's band):" % label)
    for rule, misses in table:
        print("       %-34s %5d%s" % (rule_name(rule), misses, "   <- stated rule" if rule == expected_rule else ""))
    fitting = [rule for rule, misses in table if misses == 0]
    if fitting != [expected_rule]:
        runner.fail("the render %s is explained by %s, not only by the stated rule %s"
                    % (label, [rule_name(rule) for rule in fitting] or "no candidate",
                       rule_name(expected_rule)))


# The renders show these two rules: without #version and assumed_gamma POV-Ray
# 3.7 writes the values as they are; a 3.7 scene with assumed_gamma 1.0 writes
# them sRGB-encoded. Each is checked on every picture and fitted against the
# other candidates on the widest one.
AS_WRITTEN = "linear"
VERSION_37 = "sRGB"


def check_picture(runner, picture):
    with open(os.path.join(runner.work, picture.file_name), "wb") as file:
        file.write(picture.data)
    result = runner.export(picture.file_name)
    too_long = len(picture.sampled) > 256
    if result.returncode != 0:
        runner.fail("huestrip-cli %s: exit %d, stderr: %s" % (picture.file_name, result.returncode, result.stderr.strip()))
        return
    warned = BLEND_MAP_LIMIT_TEXT in result.stderr
    if warned != too_long:
        runner.fail("huestrip-cli %s (%d entries): %s the \"%s\" warning; stderr: %r"
                    % (picture.file_name, len(picture.sampled), "missed" if too_long else "gave",
                       BLEND_MAP_LIMIT_TEXT, result.stderr))
    elif too_long:
        print("ok   huestrip-cli %s warns: %s" % (picture.file_name, result.stderr.strip()))
    for name in (picture.base_name + ".inc", picture.base_name + "_cm.inc", "POV_" + picture.base_name + ".pov"):
        if not os.path.isfile(os.path.join(runner.work, name)):
            runner.fail("huestrip-cli %s wrote no %s" % (picture.file_name, name))
            return
    with open(os.path.join(runner.work, picture.base_name + "_cm.inc"), "rb") as file:
        if ("#declare %s =" % picture.identifier).encode() not in file.read():
            runner.fail("%s_cm.inc does not declare %s" % (picture.base_name, picture.identifier))
    scene = "POV_" + picture.base_name + ".pov"

    if too_long:
        result, text = runner.render(scene, "render_too_long.png")
        said = povray_problems(text)
        if result.returncode == 0 or not any(BLEND_MAP_LIMIT_TEXT in message for message in said):
            runner.fail("%s: POV-Ray was expected to refuse %d entries with \"%s\", but exited %d"
                        % (scene, len(picture.sampled), BLEND_MAP_LIMIT_TEXT, result.returncode))
        else:
            print("ok   %s: POV-Ray 3.7 refuses it (exit %d) and says: %s"
                  % (scene, result.returncode, " / ".join(said)))
        check_array_file(runner, picture)
        return

    with open(os.path.join(runner.work, scene), encoding="utf-8", errors="replace") as file:
        factor = light_factor(file.read())
    runner.factor = factor
    as_written = check_render(runner, picture, scene, "as written", (factor, AS_WRITTEN))
    wrapper = "v37_" + picture.base_name.replace(" ", "_") + ".pov"
    with open(os.path.join(runner.work, wrapper), "w") as file:
        file.write('#version 3.7;\nglobal_settings { assumed_gamma 1.0 }\n#include "%s"\n' % scene)
    version_37 = check_render(runner, picture, wrapper, "in a 3.7 scene", (factor, VERSION_37))
    if picture.width == 256 and as_written and version_37:
        report_fit("as written", fit_table(as_written, picture.sampled, factor), (factor, AS_WRITTEN), runner)
        report_fit("in a 3.7 scene", fit_table(version_37, picture.sampled, factor), (factor, VERSION_37), runner)
        background = as_written[2][2]
        if background != (128, 128, 128):
            runner.fail("the background of the scene as written is %r, expected 0.5 as (128, 128, 128)" % (background,))
    check_array_file(runner, picture)


def check_non_ascii_folder(runner):
    """A folder beyond ASCII, whose path POV-Ray 3.7 cannot open: the scene
    includes the colour map by its bare name, huestrip-cli says so, and the
    scene renders from its folder. A file name beyond ASCII opens in no form:
    the warning says so, and POV-Ray indeed misses the file."""
    folder = os.path.join(runner.work, "caf\u00e9")
    os.mkdir(folder)
    for name, renders in (("beyond.png", True), ("d\u00e4mmerung.png", False)):
        picture = rgb_picture(name, [(0, 0, 0), (255, 255, 255)])
        with open(os.path.join(folder, picture.file_name), "wb") as file:
            file.write(picture.data)
        result = runner.export(picture.file_name, cwd=folder)
        expected = BARE_INCLUDE_TEXT if renders else NO_INCLUDE_TEXT
        if result.returncode != 0 or expected not in result.stderr:
            runner.fail("huestrip-cli on %s in %s: exit %d, expected a warning with %r; stderr: %r"
                        % (name, folder, result.returncode, expected, result.stderr))
            continue
        print("ok   huestrip-cli on %s in a folder named caf\u00e9 warns: %s" % (name, result.stderr.strip()))
        base = name[:-4]
        scene = "POV_%s.pov" % base
        result, text = runner.render(scene, "render_%s.png" % base, cwd=folder)
        if renders and result.returncode != 0:
            runner.fail("POV-Ray could not render %s from its folder: %s" % (scene, " / ".join(povray_problems(text))))
        elif not renders and result.returncode == 0:
            runner.fail("POV-Ray rendered %s, whose colour map's name is beyond ASCII, so the warning is wrong" % scene)
        else:
            print("ok   %s from its folder in caf\u00e9: %s" % (scene, "rendered" if renders else
                  "POV-Ray refuses it (exit %d) and says: %s" % (result.returncode, " / ".join(povray_problems(text)))))


def check_hostile_names(runner):
    """Names that hold backslashes, quotes and line ends, with scene code in
    them: none may reach POV-Ray as code. A backslash before a quote would
    end the include's string early, so the scene includes the bare name, or,
    where that has one too, stops POV-Ray with huestrip's error; other names
    keep their bytes and render. A file named as the early-ended string
    stands beside, so that code after it would indeed run."""
    payload = '#debug "huestrip-ran code from a name\\n" '
    folder = os.path.join(runner.work, "hostile")
    os.makedirs(os.path.join(folder, 'f\\"g'))
    with open(os.path.join(folder, "a\\\\.inc"), "w") as file:
        file.write("// what an early-ended string would include\n")
    cases = (  # the picture's path in the folder, whether the scene renders
        ('a\\" %sq.png' % payload, False),
        ('f\\"g/%s.png' % "plain", True),
        ('two\\\\" %sq.png' % payload, True),
        ("back\\slash.png", True),
        ("line\n%s\nend.png" % payload, True),
    )
    for path, renders in cases:
        picture = rgb_picture(os.path.basename(path), [(255, 0, 0), (0, 0, 255)])
        where = os.path.join(folder, os.path.dirname(path))
        with open(os.path.join(where, picture.file_name), "wb") as file:
            file.write(picture.data)
        result = runner.run([runner.cli, "--", picture.file_name], cwd=where)
        if result.returncode != 0:
            runner.fail("huestrip-cli on %r: exit %d, stderr: %r" % (path, result.returncode, result.stderr))
            continue
        # The scene under a plain name beside it, for POV-Ray's command line.
        shutil.copyfile(os.path.join(where, "POV_%s.pov" % picture.base_name), os.path.join(where, "scene.pov"))
        rendered, text = runner.render("scene.pov", "scene.png", cwd=where)
        if "huestrip-ran code" in text:
            runner.fail("POV-Ray ran scene code from the name %r: %s" % (path, " / ".join(povray_problems(text))))
        elif renders and rendered.returncode != 0:
            runner.fail("POV-Ray could not render the scene of %r: %s" % (path, " / ".join(povray_problems(text))))
        elif not renders and (rendered.returncode == 0 or "huestrip could not write" not in " ".join(povray_problems(text))):
            runner.fail("the scene of %r did not stop POV-Ray with huestrip's error (exit %d): %s"
                        % (path, rendered.returncode, " / ".join(povray_problems(text))))
        else:
            print("ok   the scene of the picture %r: %s" % (path, "rendered, no code run" if renders else
                  "POV-Ray stops on: %s" % " / ".join(povray_problems(text))))


# --- the options ---------------------------------------------------------------

SRGB_SLACK = 2
RUN_LENGTH = 8


def check_srgb_scene(runner):
    """--srgb: a gamma-correct scene whose panel shows the row's colours as the
    picture does. The row holds runs of equal pixels, so the map is constant
    across each run and the render there must equal the run's colour."""
    colours = [(128, 64, 200), (30, 180, 90), (250, 250, 10), (5, 5, 5), (200, 120, 160)]
    row = [colour for colour in colours for _ in range(RUN_LENGTH)]
    picture = rgb_picture("tones.png", row)
    with open(os.path.join(runner.work, picture.file_name), "wb") as file:
        file.write(picture.data)
    result = runner.run([runner.cli, "--srgb", "--", picture.file_name])
    if result.returncode != 0:
        runner.fail("huestrip-cli --srgb %s: exit %d, stderr: %s" % (picture.file_name, result.returncode, result.stderr))
        return
    scene = "POV_tones.pov"
    result, text = runner.render(scene, "render_srgb_tones.png")
    if result.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text):
        runner.fail("%s (--srgb): POV-Ray did not render it (exit %d)%s"
                    % (scene, result.returncode, "".join("\n     " + line for line in povray_problems(text))))
        return
    _, _, rows = png_files.read_rgb(os.path.join(runner.work, "render_srgb_tones.png"))
    last = len(row) - 1
    checked, worst = 0, (0, None)
    for render_row in range(RENDER_HEIGHT):
        position = ramp_position(render_row)
        for run, colour in enumerate(colours):
            start, end = run * RUN_LENGTH / last, (run * RUN_LENGTH + RUN_LENGTH - 1) / last
            if not start + POSITION_SLACK < position < end - POSITION_SLACK or not 0.002 < position < 0.998:
                continue
            for column in face_columns():
                got = rows[render_row][column]
                checked += 1
                off = max(abs(got[channel] - colour[channel]) for channel in range(3))
                if off > worst[0]:
                    worst = (off, (render_row, column, position, got, colour))
    if checked == 0:
        runner.fail("%s (--srgb): no panel pixel fell inside a run of equal colours" % scene)
    elif worst[0] > SRGB_SLACK:
        render_row, column, position, got, colour = worst[1]
        runner.fail("%s (--srgb): panel off the picture's colours by %d; at row %d column %d (ramp position %.4f) "
                    "it is %r, the picture has %r" % (scene, worst[0], render_row, column, position, got, colour))
    else:
        print("ok   %s (--srgb): %d panel pixels at the sampled colours' positions equal the picture's row "
              "within %d per channel (largest difference %d)" % (scene, checked, SRGB_SLACK, worst[0]))


def check_alpha_transmit(runner):
    """--alpha transmit: both include files parse, and every element of the
    array and the colour map at every entry's position give back 1 - alpha/255."""
    colours = [hue(x, 6) for x in range(6)]
    alphas = [255, 0, 128, 64, 200, 1]
    rows = [[(r, g, b, 255) for r, g, b in colours],
            [(r, g, b, a) for (r, g, b), a in zip(colours, alphas)]]
    picture = Picture("veil.png", 6, 2, rows, png_files.RGBA, sampled=colours)
    with open(os.path.join(runner.work, picture.file_name), "wb") as file:
        file.write(picture.data)
    result = runner.run([runner.cli, "--alpha", "transmit", "--", picture.file_name])
    if result.returncode != 0:
        runner.fail("huestrip-cli --alpha transmit %s: exit %d, stderr: %s"
                    % (picture.file_name, result.returncode, result.stderr))
        return
    scene = "transmit_veil.pov"
    with open(os.path.join(runner.work, scene), "w") as file:
        # A pigment function gives the colour map's blend with its transmit;
        # gradient y starts over at 1, so the last entry is read just below.
        file.write('#version 3.7;\n'
                   'global_settings { assumed_gamma 1.0 }\n'
                   '#include "veil.inc"\n'
                   '#include "veil_cm.inc"\n'
                   '#declare Map = function { pigment { gradient y color_map { CM_veil } } }\n'
                   '#declare Last = dimension_size(array_cm, 1) - 1;\n'
                   '#for (I, 0, Last)\n'
                   '#debug concat("huestrip-array", str(I, 0, 0), " ", str(array_cm[I].transmit, 0, 3), "\\n")\n'
                   '#debug concat("huestrip-map", str(I, 0, 0), " ", '
                   'str(Map(0, min(I / Last, 0.999999), 0).transmit, 0, 3), "\\n")\n'
                   '#end\n')
    result, text, printed = runner.debug_messages(scene)
    expected = {}
    for index, alpha in enumerate(alphas):
        expected["array%d" % index] = expected["map%d" % index] = "%.3f" % (1 - alpha / 255)
    if result.returncode != 0 or printed != expected:
        runner.fail("%s: POV-Ray printed %r, expected %r (povray exit %d)%s"
                    % (scene, printed, expected, result.returncode,
                       "".join("\n     " + line for line in povray_problems(text))))
        return
    print("ok   veil.inc and veil_cm.inc (--alpha transmit) parse; transmit read back with #debug: %s"
          % " ".join(expected["array%d" % index] for index in range(len(alphas))))


def check_alpha_scene(runner):
    """--alpha transmit: the demo scene shows the ramp once over the
    background. The same colours exported opaque and rendered on the same
    panel give the ramp alone; every pixel of the transparent render must be
    that blended once with the background, (1 - t) * ramp + t * background."""
    width, alpha = 40, 128
    # The scene's light (emission plus ambient) is above 1; channels kept
    # below 220 do not clip, which would hide the blend.
    colours = [tuple(channel * 220 // 255 for channel in hue(x, width)) for x in range(width)]
    transmit = float("%.3f" % (1 - alpha / 255))
    rows = [[(r, g, b, alpha) for r, g, b in colours]] * 2
    picture = Picture("glass.png", width, 2, rows, png_files.RGBA, sampled=colours)
    opaque_folder = os.path.join(runner.work, "opaque")
    os.makedirs(opaque_folder, exist_ok=True)
    for folder in (runner.work, opaque_folder):
        with open(os.path.join(folder, picture.file_name), "wb") as file:
            file.write(picture.data)
    for options, folder in ((["--alpha", "transmit"], runner.work), ([], opaque_folder)):
        result = runner.run([runner.cli] + options + ["--", picture.file_name], cwd=folder)
        if result.returncode != 0:
            runner.fail("huestrip-cli %s %s: exit %d, stderr: %s"
                        % (" ".join(options), picture.file_name, result.returncode, result.stderr))
            return
    scene = "POV_glass.pov"
    with open(os.path.join(runner.work, scene)) as file:
        scene_text = file.read()
    include = '#include "%s"' % os.path.join(runner.work, "glass_cm.inc")
    if include not in scene_text:
        runner.fail("%s (--alpha transmit): no line %s" % (scene, include))
        return
    # The same panel with the opaque colours.
    with open(os.path.join(runner.work, "opaque_glass.pov"), "w") as file:
        file.write(scene_text.replace(include, '#include "%s"' % os.path.join(opaque_folder, "glass_cm.inc")))
    renders = {}
    for name, output in ((scene, "render_alpha_glass.png"), ("opaque_glass.pov", "render_opaque_glass.png")):
        result, text = runner.render(name, output)
        if result.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text):
            runner.fail("%s (--alpha transmit): POV-Ray did not render it (exit %d)%s"
                        % (name, result.returncode, "".join("\n     " + line for line in povray_problems(text))))
            return
        renders[name] = png_files.read_rgb(os.path.join(runner.work, output))[2]
    glass, ramp = renders[scene], renders["opaque_glass.pov"]
    background = glass[0][0]
    offs, panel = [], 0
    for row in range(RENDER_HEIGHT):
        for column in range(RENDER_WIDTH):
            if ramp[row][column] == background:
                continue
            panel += 1
            for channel in range(3):
                expected = (1 - transmit) * ramp[row][column][channel] + transmit * background[channel]
                offs.append(abs(glass[row][column][channel] - expected))
    if panel < RENDER_WIDTH * RENDER_HEIGHT // 100:
        runner.fail("%s (--alpha transmit): the opaque panel covers only %d pixels" % (scene, panel))
        return
    offs.sort()
    median, largest = offs[len(offs) // 2], offs[-1]
    if largest > 1.0:
        runner.fail("%s (--alpha transmit): the ramp is not one layer over the background: off by a median %.1f "
                    "and at most %.1f levels" % (scene, median, largest))
        return
    print("ok   %s (--alpha transmit): %d panel pixels are the opaque ramp seen once through transmit %.3f over the "
          "background %r, within %.2f levels (median %.2f)" % (scene, panel, transmit, background, largest, median))


def check_two_names(runner):
    """--name: two exports with names of their own, included in one scene,
    must each give back their own colours through #debug, arrays and colour
    maps alike, and each scene file must render with its own map."""
    pictures = {"Dawn": rgb_picture("dawn.png", [(255, 128, 0), (0, 64, 255), (12, 200, 99)]),
                "Dusk": rgb_picture("dusk.png", [(40, 0, 80), (250, 250, 10), (90, 30, 30), (5, 5, 5), (0, 255, 0)])}
    lines = ['#version 3.7;\n', 'global_settings { assumed_gamma 1.0 }\n']
    expected = {}
    for name, picture in pictures.items():
        with open(os.path.join(runner.work, picture.file_name), "wb") as file:
            file.write(picture.data)
        result = runner.run([runner.cli, "--name", name, "--", picture.file_name])
        if result.returncode != 0:
            runner.fail("huestrip-cli --name %s %s: exit %d, stderr: %s"
                        % (name, picture.file_name, result.returncode, result.stderr))
            return
        check_render(runner, picture, "POV_" + picture.base_name + ".pov", "--name " + name,
                     (light_factor(open(os.path.join(runner.work, "POV_" + picture.base_name + ".pov")).read()),
                      AS_WRITTEN))
        lines += ['#include "%s.inc"\n' % picture.base_name, '#include "%s_cm.inc"\n' % picture.base_name,
                  '#declare %sMap = function { pigment { gradient x color_map { CM_%s } } }\n' % (name, name),
                  '#debug concat("huestrip-%sSize ", str(%s_cnt_X, 0, 0), " ", str(%s_cnt_Y, 0, 0), " ", '
                  'str(dimension_size(%s, 1), 0, 0), "\\n")\n' % (name, name, name, name),
                  '#debug concat("huestrip-%sLast ", vstr(3, %s[%s_cnt_X - 1], " ", 0, 3), "\\n")\n'
                  % (name, name, name),
                  '#debug concat("huestrip-%sMapFirst ", vstr(3, %sMap(0, 0, 0), " ", 0, 3), "\\n")\n'
                  % (name, name)]
        expected[name + "Size"] = "%d %d %d" % (picture.width, picture.height, picture.width)
        expected[name + "Last"] = three_decimals(picture.sampled[-1])
        expected[name + "MapFirst"] = three_decimals(picture.sampled[0])
    scene = "two_names.pov"
    with open(os.path.join(runner.work, scene), "w") as file:
        file.writelines(lines)
    result, text, printed = runner.debug_messages(scene)
    if result.returncode != 0 or printed != expected:
        runner.fail("%s: POV-Ray printed %r, expected %r (povray exit %d)%s"
                    % (scene, printed, expected, result.returncode,
                       "".join("\n     " + line for line in povray_problems(text))))
        return
    print("ok   %s includes dawn.inc, dusk.inc and both colour maps (--name Dawn, --name Dusk); read back: %s"
          % (scene, ", ".join("%s %s" % item for item in sorted(printed.items()))))


def check_band_and_line(runner):
    """--band and --line: a picture whose rows differ is exported along a band
    of rows and along a straight line; each scene renders with its panel
    following the samples the exports hold, and the line's array, one
    element a sample, is read back with #debug."""
    width, height = 40, 12
    rows = [[(x * 6, 255 - y * 20, (x * 3 + y * 17) % 256) for x in range(width)] for y in range(height)]
    band_rows = range(6 - 2, 6 + 2)  # --row 6 --band 4: rows 4 to 7
    # The mean to the nearest stored value, a half upwards.
    band_samples = [tuple(math.floor(sum(rows[y][x][c] for y in band_rows) / 4 + 0.5) for c in range(3))
                    for x in range(width)]
    # --line 0,11,39,0: one sample a column, y = 11 - 11 x / 39 to the
    # nearest pixel, halves to the smaller.
    line_points = [(x, -((-2 * (11 * 39 - 11 * x) + 39) // (2 * 39))) for x in range(width)]
    line_samples = [rows[y][x] for x, y in line_points]
    exports = [("banded.png", ["--row", "6", "--band", "4"], band_samples),
               ("slanted.png", ["--line", "0,11,39,0"], line_samples)]
    for file_name, options, samples in exports:
        picture = Picture(file_name, width, height, rows, png_files.RGB, sampled=samples)
        with open(os.path.join(runner.work, picture.file_name), "wb") as file:
            file.write(picture.data)
        result = runner.run([runner.cli] + options + ["--", picture.file_name])
        label = " ".join(options)
        if result.returncode != 0:
            runner.fail("huestrip-cli %s %s: exit %d, stderr: %s" % (label, file_name, result.returncode, result.stderr))
            continue
        scene = "POV_" + picture.base_name + ".pov"
        with open(os.path.join(runner.work, scene)) as file:
            factor = light_factor(file.read())
        check_render(runner, picture, scene, label, (factor, AS_WRITTEN))
        check_array_file(runner, picture)


# --- fitted colour maps ----------------------------------------------------------

FIT_WIDTH = 1000
# Twice as wide as high, the render holds the panel across nearly its whole
# height: the row's 1,000 pixels are resampled to about 1,050 render rows.
FIT_RENDER_SIZE = (2200, 1100)
FIT_OPTIONS = [["--tolerance", "1"], ["--entries", "256"],
               ["--srgb", "--tolerance", "1"], ["--srgb", "--entries", "256"]]
FIT_LINE = r": (\d+) of (\d+) entries, largest deviation ([0-9.]+)/255$"
# The reported deviation has two decimals; written positions may add 0.01/255.
REPORTED_ROUNDING = 0.005
POSITION_ROUNDING = 0.01
# The renders of fitted maps round each channel to the nearest byte and show
# nothing more of their own (the wider BYTE_SLACK lets through a deviation of
# 1/255 unseen); this is room for single-precision arithmetic only.
FIT_BYTE_SLACK = 0.05


def mixed_row(width):
    """A row of every kind a fit meets: a smooth blend, noise on it, steps of
    seven pixels between saturated hues, one- and two-pixel spikes, and a
    blend into colours bright enough that the plain scene clips them. At a
    tolerance of 1/255 the noise keeps nearly all its 100 pixels, and the
    whole map still fits POV-Ray 3.7's 256 entries."""
    noise = random.Random(1000)
    row = []
    for x in range(width):
        t = x / (width - 1)
        colour = (128 + 100 * math.sin(6.0 * t), 128 + 110 * math.cos(4.5 * t), 40 + 200 * t)
        if 0.25 <= t < 0.35:
            colour = [channel + noise.gauss(0, 4) for channel in colour]
        elif 0.45 <= t < 0.6:
            colour = hue(x // 7 % 12, 12)
        elif x in (650, 700, 701):
            colour = (255, 255, 255)
        elif t >= 0.8:
            bright = (t - 0.8) / 0.2
            colour = (200 + 55 * bright, 180 + 75 * bright, 255 - 120 * bright)
        row.append(tuple(min(255, max(0, round(channel))) for channel in colour))
    return row


def srgb_decode(value):
    return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4


def resampled(values, position, light):
    """The row at a ramp position, blended between its two nearest pixels as
    the full map does; with light, blended in linear light and given as the
    sRGB value again."""
    last = len(values) - 1
    scaled = min(max(position, 0.0), 1.0) * last
    index = min(int(scaled), last - 1)
    part = scaled - index
    first, second = values[index], values[index + 1]
    if light:
        return srgb_encode((1 - part) * srgb_decode(first) + part * srgb_decode(second))
    return (1 - part) * first + part * second


def resampled_range(values, low, high, light):
    """The smallest and largest value of the resampled row between two
    positions: between neighbouring pixels it is monotonic."""
    last = len(values) - 1
    points = [resampled(values, low, light), resampled(values, high, light)]
    points += values[max(0, math.ceil(low * last)):min(last, math.floor(high * last)) + 1]
    return min(points), max(points)


def fitted_byte_band(low, high, allowance, rule, light):
    """The bytes a render may hold where the full map lies between low and
    high and the fitted map within `allowance` of it (values as written: the
    sRGB values with light), by the scene's rule."""
    factor, transfer = rule
    ends = []
    for value in (low - allowance - COLOUR_TEXT_SLACK, high + allowance + COLOUR_TEXT_SLACK):
        value = min(1.0, max(0.0, value))
        blended = srgb_decode(value) if light else value
        ends.append(255 * TRANSFERS[transfer](min(1.0, factor * blended)))
    return ends[0] - 0.5 - FIT_BYTE_SLACK, ends[1] + 0.5 + FIT_BYTE_SLACK


def fitted_panel_mismatches(rows, row, allowance, rule, light):
    width, height = FIT_RENDER_SIZE
    # A tenth of a render row, as for the small renders.
    slack = 0.1 * (ramp_position(0, width, height) - ramp_position(1, width, height))
    channels = [[pixel[channel] / 255 for pixel in row] for channel in range(3)]
    checked, mismatches = 0, []
    for render_row in range(height):
        position = ramp_position(render_row, width, height)
        if not 0.002 < position < 0.998:
            continue
        bands = [fitted_byte_band(*resampled_range(values, position - slack, position + slack, light),
                                  allowance, rule, light) for values in channels]
        for column in face_columns(width, height):
            got = rows[render_row][column]
            checked += 1
            for channel, (low, high) in enumerate(bands):
                if not low <= got[channel] <= high:
                    mismatches.append((render_row, column, position, channel, got[channel], low, high))
                    break
    return checked, mismatches


def check_fitted_scene(runner, row, options):
    """Exports the row with the fit options, then renders its scene: POV-Ray
    3.7 must take the map, and the panel must follow the row."""
    label = " ".join(options)
    light = "--srgb" in options
    picture = rgb_picture("mixed_%s.png" % "_".join(re.sub(r"\W", "", option) for option in options), row)
    with open(os.path.join(runner.work, picture.file_name), "wb") as file:
        file.write(picture.data)
    result = runner.run([runner.cli] + options + ["--", picture.file_name])
    found = re.search(re.escape(picture.file_name) + FIT_LINE, result.stderr, re.MULTILINE)
    if result.returncode != 0 or not found:
        runner.fail("huestrip-cli %s %s: exit %d, no line of entries and deviation; stderr: %r"
                    % (label, picture.file_name, result.returncode, result.stderr))
        return
    entries, width, reported = int(found.group(1)), int(found.group(2)), float(found.group(3))
    with open(os.path.join(runner.work, picture.base_name + "_cm.inc")) as file:
        written = len(re.findall(r"^\s*\[", file.read(), re.MULTILINE))
    if width != len(row) or written != entries or not 2 <= entries <= 256 or BLEND_MAP_LIMIT_TEXT in result.stderr:
        runner.fail("huestrip-cli %s %s: reported %d of %d entries, wrote %d; stderr: %r"
                    % (label, picture.file_name, entries, width, written, result.stderr))
        return
    if "--tolerance" in options:
        tolerance = float(options[options.index("--tolerance") + 1])
        if reported > tolerance + POSITION_ROUNDING:
            runner.fail("huestrip-cli %s: reported a deviation of %.2f/255" % (label, reported))
        allowance = tolerance + POSITION_ROUNDING
    else:
        allowance = reported + REPORTED_ROUNDING

    scene = "POV_" + picture.base_name + ".pov"
    output = "render_" + picture.base_name + ".png"
    result, text = runner.render(scene, output, size=FIT_RENDER_SIZE)
    if result.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text):
        runner.fail("%s (%s): POV-Ray did not render it (exit %d)%s"
                    % (scene, label, result.returncode, "".join("\n     " + line for line in povray_problems(text))))
        return
    _, _, rows = png_files.read_rgb(os.path.join(runner.work, output))
    with open(os.path.join(runner.work, scene)) as file:
        rule = (light_factor(file.read()), VERSION_37 if light else AS_WRITTEN)
    checked, mismatches = fitted_panel_mismatches(rows, row, allowance / 255, rule, light)
    # How sharp the comparison is: the same render against the row itself.
    _, exact_misses = fitted_panel_mismatches(rows, row, 0.0, rule, light)
    if mismatches:
        render_row, column, position, channel, got, low, high = mismatches[0]
        runner.fail("%s (%s): %d of %d panel pixels off the row by more than %.2f/255; first at row %d column %d "
                    "(ramp position %.5f): channel %d is %d, expected %.1f to %.1f by %s"
                    % (scene, label, len(mismatches), checked, allowance, render_row, column, position, channel,
                       got, low, high, rule_name(rule)))
        return
    print("ok   %s (%s): %d of %d entries, POV-Ray 3.7 renders it; %d panel pixels follow the row within "
          "%.2f/255 as %s (%d would be off with no allowance)"
          % (scene, label, entries, width, checked, allowance, rule_name(rule), len(exact_misses)))


# The real photos and wallpapers the tests use, from Debian's mate-backgrounds.
REAL_PICTURES = "/usr/share/backgrounds/mate"
REAL_PICTURE_FILES = ["abstract/Elephants_5640x3172.jpg", "nature/LadyBird.jpg", "nature/Storm.jpg",
                      "abstract/Gulp.png", "desktop/Ubuntu-Mate-Warm-no-logo.png", "desktop/Stripes.png"]
STUDIO_LINE = r": (\d+) of (\d+) entries, largest deviation [0-9.]+/255 \u2014 POV-Ray 3.7 accepts this map(?:; [^\n]*)?$"


def check_studio_defaults(runner, probe):
    """Exports at the studio's default choices every picture wider than 256
    pixels, made or real, and renders each scene in POV-Ray 3.7."""
    folder = os.path.join(runner.work, "studio")
    os.makedirs(folder)
    paths = []
    for picture in test_pictures() + [rgb_picture("mixed_studio.png", mixed_row(FIT_WIDTH))]:
        if picture.width > 256:
            path = os.path.join(folder, picture.file_name)
            with open(path, "wb") as file:
                file.write(picture.data)
            paths.append(path)
    real = [os.path.join(REAL_PICTURES, name) for name in REAL_PICTURE_FILES]
    present = [path for path in real if os.path.isfile(path)]
    if len(present) < len(real):
        print("skipped %d real pictures: install mate-backgrounds for them" % (len(real) - len(present)))
    for path in paths + present:
        name = os.path.basename(path)
        result = runner.run([probe, folder, path])
        found = re.search(re.escape(name) + STUDIO_LINE, result.stdout, re.MULTILINE)
        if result.returncode != 0 or not found:
            runner.fail("huestrip-studio-probe %s: exit %d, no accepted map; stdout %r stderr %r"
                        % (name, result.returncode, result.stdout, result.stderr))
            continue
        entries, width = int(found.group(1)), int(found.group(2))
        base = os.path.splitext(name)[0]
        with open(os.path.join(folder, base + "_cm.inc"), encoding="latin-1") as file:
            written = len(re.findall(r"^\s*\[", file.read(), re.MULTILINE))
        if written != entries or entries > 256 or width <= 256:
            runner.fail("studio default of %s: %d of %d entries, %d written" % (name, entries, width, written))
            continue
        scene = "POV_" + base + ".pov"
        render, text = runner.render(scene, "render_" + base + ".png", cwd=folder, size=(80, 60))
        if render.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text) or BLEND_MAP_LIMIT_TEXT in text:
            runner.fail("%s (studio default): POV-Ray did not render it (exit %d)%s"
                        % (scene, render.returncode, "".join("\n     " + line for line in povray_problems(text))))
            continue
        print("ok   %s (studio default): %d of %d entries, POV-Ray 3.7 renders it" % (scene, entries, width))


# --- colour-difference maps ---------------------------------------------------

DELTA_E_OPTIONS = [["--delta-e", "1"], ["--srgb", "--delta-e", "1"]]
DELTA_E_LINE = r": (\d+) of (\d+) entries, largest (?:\u0394|d)E2000 ([0-9.]+)"
# Written positions may add 0.01 to the colour difference.
DELTA_E_POSITION_ROUNDING = 0.01


def lab_from_srgb(colour):
    """CIELAB under D65 of an sRGB colour, channels 0 to 1: written here
    apart from the program's, from the standard's matrix and white."""
    r, g, b = (srgb_decode(channel) for channel in colour)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def curve(ratio):
        return ratio ** (1 / 3) if ratio > 216 / 24389 else (24389 / 27 * ratio + 16) / 116
    fx, fy, fz = curve(x), curve(y), curve(z)
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def ciede2000(first, second):
    """CIEDE2000 with kL = kC = kH = 1, as the formula's implementation notes
    state it."""
    (l1, a1, b1), (l2, a2, b2) = first, second
    mean_c7 = ((math.hypot(a1, b1) + math.hypot(a2, b2)) / 2) ** 7
    g = 0.5 * (1 - math.sqrt(mean_c7 / (mean_c7 + 25 ** 7)))
    a1, a2 = (1 + g) * a1, (1 + g) * a2
    c1, c2 = math.hypot(a1, b1), math.hypot(a2, b2)
    h1 = math.degrees(math.atan2(b1, a1)) % 360 if c1 else 0.0
    h2 = math.degrees(math.atan2(b2, a2)) % 360 if c2 else 0.0
    dh = 0.0
    if c1 * c2:
        dh = h2 - h1
        dh = dh - 360 if dh > 180 else dh + 360 if dh < -180 else dh
    dl, dc = l2 - l1, c2 - c1
    big_dh = 2 * math.sqrt(c1 * c2) * math.sin(math.radians(dh / 2))
    mean_l, mean_c = (l1 + l2) / 2, (c1 + c2) / 2
    mean_h = h1 + h2
    if c1 * c2:
        mean_h = (h1 + h2) / 2 if abs(h1 - h2) <= 180 else (h1 + h2 + 360) / 2 if h1 + h2 < 360 else (h1 + h2 - 360) / 2
    t = (1 - 0.17 * math.cos(math.radians(mean_h - 30)) + 0.24 * math.cos(math.radians(2 * mean_h)) +
         0.32 * math.cos(math.radians(3 * mean_h + 6)) - 0.20 * math.cos(math.radians(4 * mean_h - 63)))
    theta = 30 * math.exp(-((mean_h - 275) / 25) ** 2)
    rc = 2 * math.sqrt(mean_c ** 7 / (mean_c ** 7 + 25 ** 7))
    sl = 1 + 0.015 * (mean_l - 50) ** 2 / math.sqrt(20 + (mean_l - 50) ** 2)
    sc, sh = 1 + 0.045 * mean_c, 1 + 0.015 * mean_c * t
    rt = -math.sin(math.radians(2 * theta)) * rc
    return math.sqrt((dl / sl) ** 2 + (dc / sc) ** 2 + (big_dh / sh) ** 2 + rt * (dc / sc) * (big_dh / sh))


def rendered_value(byte, rule, light):
    """The colour-map value (as written) that a render byte shows, undoing
    the scene's rule; None where the render clips."""
    factor, transfer = rule
    if byte >= 255:
        return None
    shown = byte / 255
    blended = (srgb_decode(shown) if transfer == VERSION_37 else shown) / factor
    return srgb_encode(blended) if light else blended


def check_delta_e_scene(runner, row, options):
    """Exports the row with a colour-difference bound and renders its scene:
    each panel pixel, read back through the scene's rule, is within CIEDE2000
    E of the row there, plus what the render's rounding to bytes alone moves
    the row's own colour (the 8 corners of half a byte around its render)."""
    label = " ".join(options)
    light = "--srgb" in options
    bound = float(options[-1])
    picture = rgb_picture("dusk_%s.png" % "_".join(re.sub(r"\W", "", option) for option in options), row)
    with open(os.path.join(runner.work, picture.file_name), "wb") as file:
        file.write(picture.data)
    result = runner.run([runner.cli] + options + ["--", picture.file_name])
    found = re.search(re.escape(picture.file_name) + DELTA_E_LINE, result.stderr, re.MULTILINE)
    if result.returncode != 0 or not found or not 2 <= int(found.group(1)) <= 256:
        runner.fail("huestrip-cli %s %s: exit %d, no line of entries and colour difference within 256 entries; "
                    "stderr: %r" % (label, picture.file_name, result.returncode, result.stderr))
        return
    entries, reported = int(found.group(1)), float(found.group(3))
    if reported > bound + DELTA_E_POSITION_ROUNDING:
        runner.fail("huestrip-cli %s: reported a colour difference of %.2f" % (label, reported))
    scene = "POV_" + picture.base_name + ".pov"
    output = "render_" + picture.base_name + ".png"
    result, text = runner.render(scene, output, size=FIT_RENDER_SIZE)
    if result.returncode != 0 or re.search(r"(?<!Possible )Parse Error", text):
        runner.fail("%s (%s): POV-Ray did not render it (exit %d)" % (scene, label, result.returncode))
        return
    _, _, rows = png_files.read_rgb(os.path.join(runner.work, output))
    with open(os.path.join(runner.work, scene)) as file:
        rule = (light_factor(file.read()), VERSION_37 if light else AS_WRITTEN)
    factor, transfer = rule
    width, height = FIT_RENDER_SIZE
    channels = [[pixel[channel] / 255 for pixel in row] for channel in range(3)]
    checked, clipped, largest, misses = 0, 0, 0.0, []
    for render_row in range(height):
        position = ramp_position(render_row, width, height)
        if not 0.002 < position < 0.998:
            continue
        own = [resampled(values, position, light) for values in channels]
        own_lab = lab_from_srgb(own)
        exact = [255 * TRANSFERS[transfer](min(1.0, factor * (srgb_decode(v) if light else v))) for v in own]
        corners = [[rendered_value(min(254.999, max(0.0, round(b) + step)), rule, light)
                    for b, step in zip(exact, steps)] for steps in
                   [(sx, sy, sz) for sx in (-0.5, 0.5) for sy in (-0.5, 0.5) for sz in (-0.5, 0.5)]]
        if any(None in corner for corner in corners):
            clipped += 1
            continue
        rounding = max(ciede2000(own_lab, lab_from_srgb(corner)) for corner in corners)
        for column in face_columns(width, height):
            shown = [rendered_value(byte, rule, light) for byte in rows[render_row][column]]
            if None in shown:
                clipped += 1
                continue
            difference = ciede2000(own_lab, lab_from_srgb(shown))
            checked += 1
            largest = max(largest, difference - rounding)
            if difference > bound + DELTA_E_POSITION_ROUNDING + rounding:
                misses.append((render_row, column, difference, rounding))
    if misses:
        render_row, column, difference, rounding = misses[0]
        runner.fail("%s (%s): %d of %d panel pixels beyond CIEDE2000 %.2f of the row; first at row %d column %d: "
                    "%.3f with %.3f of rounding" % (scene, label, len(misses), checked, bound, render_row, column,
                                                    difference, rounding))
        return
    print("ok   %s (%s): %d of %d entries, POV-Ray 3.7 renders it; %d panel pixels within CIEDE2000 %.2f of the "
          "row beyond the render's rounding (largest %.3f; %d clipped pixels left out)"
          % (scene, label, entries, len(row), checked, bound, largest, clipped))


def dusk_row(width):
    """A curved blend through dark blues, violets and oranges, all below the
    plain scene's clipping, where ΔE and 1/255 part ways."""
    row = []
    for x in range(width):
        t = x / (width - 1)
        row.append((round(10 + 200 * t ** 2.2), round(20 + 150 * t), round(60 + 40 * math.sin(3 * t))))
    return row


def check_fitted_scenes(runner):
    row = mixed_row(FIT_WIDTH)
    for options in FIT_OPTIONS:
        check_fitted_scene(runner, row, options)
    for options in DELTA_E_OPTIONS:
        check_delta_e_scene(runner, dusk_row(FIT_WIDTH), options)


def main(arguments):
    if not arguments or arguments[0].startswith("-"):
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 64
    cli, keep = os.path.abspath(arguments[0]), "--keep" in arguments[1:]
    probe = None
    if "--studio" in arguments[1:]:
        at = arguments.index("--studio")
        if at + 1 >= len(arguments):
            print(__doc__.strip().splitlines()[-2], file=sys.stderr)
            return 64
        probe = os.path.abspath(arguments[at + 1])
    if not os.access(cli, os.X_OK):
        print("FAIL huestrip-cli not found or not executable at %s" % cli)
        return 1
    version = subprocess.run(["povray", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True, errors="replace").stdout
    found = re.search(r"POV-Ray (\d+\.\d+[\w.]*)", version)
    result("POV-Ray %s, huestrip-cli %s" % (found.group(1) if found else "(version unknown)", cli))
    work = tempfile.mkdtemp(prefix="huestrip-povray.")
    runner = Runner(cli, work)
    try:
        for picture in test_pictures():
            check_picture(runner, picture)
        check_non_ascii_folder(runner)
        check_hostile_names(runner)
        check_srgb_scene(runner)
        check_alpha_transmit(runner)
        check_alpha_scene(runner)
        check_two_names(runner)
        check_band_and_line(runner)
        check_fitted_scenes(runner)
        if probe:
            check_studio_defaults(runner, probe)
    finally:
        if runner.failures or keep:
            print("files kept in %s" % work)
        else:
            shutil.rmtree(work)
    print()
    if runner.factor is not None:
        print("Gamma rule, from the renders. The generated scene has no #version and no")
        print("assumed_gamma, so POV-Ray 3.7 turns gamma correction off; each channel is")
        print("  %s" % rule_name((runner.factor, AS_WRITTEN)))
        print("with v the colour-map value blended at the ray's ramp position and %g the finish's" % runner.factor)
        print("emission plus its ambient (0.1 unless the finish sets it): channels above %.3f clip." % (1 / runner.factor))
        print("Included from a scene with #version 3.7 and assumed_gamma 1.0, each channel is")
        print("  %s" % rule_name((runner.factor, VERSION_37)))
    if runner.failures:
        print()
        result("%d POV-Ray check(s) failed" % len(runner.failures))
        return 1
    print()
    result("all POV-Ray checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
