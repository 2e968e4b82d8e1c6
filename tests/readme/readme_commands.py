#!/usr/bin/env python3
"""Runs what README.md and the man pages show, so that they stay true.

Usage: readme_commands.py README BIN_DIR EXAMPLES_DIR
       readme_commands.py --man PAGE... BIN_DIR EXAMPLES_DIR

The commands run in a scratch folder that holds a copy of the examples, with
BIN_DIR on the PATH (and as build/bin) and HOME in the scratch folder. What
is checked, in the order the README shows it:
  - every line of a ```sh block is run and must succeed; a line that starts
    with scripts/ names a script of the checkout, which must be there and
    executable (scripts/test runs those that build and test);
  - a plain block right after an sh block: each of its lines is a line of
    what the block's commands printed or of a file they wrote;
  - a plain block whose first line is "$ COMMAND": the command is run, and
    what it prints is those lines, no more and no fewer;
  - "`COMMAND` writes:" runs the command; each following block labelled with
    a backticked path holds that file's content, the scratch folder's path
    shown as /home/you/huestrip;
  - a ```pov block is a scene POV-Ray 3.7 must parse and render, beside the
    files the README's commands wrote into examples/.

With --man, the examples of man pages (help2man include files or pages in
roff) are run: each .nf/.fi block holds commands, which must succeed, or a
piece of a scene, which POV-Ray must render once the commands before it have
run. The pictures they name stand in the scratch folder: sky.jpg and
sunset.png, and pictures/ with the examples' pictures. huestrip(1)'s picture
chosen in the dialog is exported there with huestrip-cli, which writes the
same files.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^( *)```(\w*)\s*$")
WRITES = re.compile(r"^`(huestrip-cli [^`]+)` writes:\s*$")
LABEL = re.compile(r"^`(examples/[^`]+)`")
SHOWN_CHECKOUT = "/home/you/huestrip"


class Block:
    def __init__(self, language, lines, start, before):
        self.language, self.lines, self.start, self.before = language, lines, start, before


def blocks(readme):
    """The fenced blocks, each with the text lines between it and the previous one."""
    with open(readme, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found, before, index = [], [], 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            before.append(lines[index])
            index += 1
            continue
        indent, language, start = len(fence.group(1)), fence.group(2), index + 1
        body = []
        index += 1
        while index < len(lines) and not FENCE.match(lines[index]):
            body.append(lines[index][indent:] if lines[index][:indent].strip() == "" else lines[index])
            index += 1
        found.append(Block(language, body, start, before))
        before = []
        index += 1
    return found


class Checker:
    def __init__(self, root, bin_dir, examples):
        self.root, self.bin_dir, self.failures = root, bin_dir, []
        self.scratch = tempfile.mkdtemp(prefix="huestrip-readme.")
        shutil.copytree(examples, os.path.join(self.scratch, "examples"),
                        ignore=shutil.ignore_patterns("*.inc", "POV_*"))
        os.makedirs(os.path.join(self.scratch, "build"))
        os.symlink(bin_dir, os.path.join(self.scratch, "build", "bin"))
        os.makedirs(os.path.join(self.scratch, "home"))
        self.environment = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""),
                                HOME=os.path.join(self.scratch, "home"), LC_ALL="C.UTF-8")
        self.environment.pop("DISPLAY", None)

    def fail(self, line, message):
        self.failures.append("README.md:%d: %s" % (line, message))

    def run(self, command, line, must_succeed=True):
        """Runs a command in the scratch folder; its output lines, or None."""
        result = subprocess.run(["bash", "-c", command], cwd=self.scratch, env=self.environment,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        output = result.stdout.decode("utf-8", "replace").replace("\r", "").splitlines()
        if must_succeed and result.returncode != 0:
            self.fail(line, "`%s` ended with exit status %d:\n    %s" % (command, result.returncode,
                                                                         "\n    ".join(output[-10:])))
            return None
        return [text.rstrip() for text in output]

    def files(self):
        """Each file of the scratch folder and its modification time."""
        found = {}
        for folder, _, names in os.walk(self.scratch):
            for name in names:
                path = os.path.join(folder, name)
                if not os.path.islink(path):
                    found[path] = os.stat(path).st_mtime_ns
        return found

    def text_of(self, path):
        with open(path, "rb") as file:
            text = file.read().decode("utf-8", "replace").replace("\r", "")
        return text.replace(self.scratch, SHOWN_CHECKOUT)

    def shell_block(self, block):
        """Runs an sh block; its output and the lines of the files it wrote."""
        before = self.files()
        printed = []
        for offset, line in enumerate(block.lines):
            command = re.sub(r"\s+#.*$", "", line).strip()
            if not command or command.startswith("#"):
                continue
            if command.startswith("scripts/"):
                script = os.path.join(self.root, command.split()[0])
                if not os.access(script, os.X_OK):
                    self.fail(block.start + offset + 1, "%s is no executable script of the checkout" % script)
                continue
            output = self.run(command, block.start + offset + 1)
            if output is not None:
                printed += output
        written = []
        for path, stamp in self.files().items():
            if before.get(path) != stamp and not path.endswith(".png"):
                written += [text.rstrip() for text in self.text_of(path).splitlines()]
        return printed + written

    def check_shown_text(self, block, produced):
        for offset, line in enumerate(block.lines):
            if line.strip() and line.rstrip() not in produced:
                self.fail(block.start + offset + 1, "no command above printed or wrote %r" % line)

    def transcript(self, block):
        command = block.lines[0][2:]
        output = self.run(command, block.start, must_succeed=False)
        shown = [line.rstrip() for line in block.lines[1:]]
        if sorted(output) != sorted(shown):
            self.fail(block.start, "`%s` prints\n    %s\nnot what is shown" % (command, "\n    ".join(output)))

    def file_block(self, block, label):
        path = os.path.join(self.scratch, label)
        if not os.path.exists(path):
            self.fail(block.start, "%s was not written" % label)
            return
        text = [line.rstrip() for line in self.text_of(path).splitlines()]
        if text != [line.rstrip() for line in block.lines]:
            self.fail(block.start, "%s holds\n    %s\nnot what is shown" % (label, "\n    ".join(text)))

    def scene(self, block, folder=None):
        if shutil.which("povray") is None:
            self.fail(block.start, "povray is not installed (scripts/install-deps test)")
            return
        folder = folder or os.path.join(self.scratch, "examples")
        with open(os.path.join(folder, "readme-scene.pov"), "w") as file:
            file.write("\n".join(block.lines) + "\ncamera { location <0, 0, -4> look_at 0 }\n")
        result = subprocess.run(["povray", "+Ireadme-scene.pov", "+W16", "+H16", "-D", "+WT1", "-GA"], cwd=folder,
                                env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if result.returncode != 0:
            self.fail(block.start, "POV-Ray does not render this scene:\n    %s"
                      % "\n    ".join(result.stdout.decode("utf-8", "replace").splitlines()[-8:]))


def roff_blocks(page):
    """The lines of each .nf/.fi block of a man page, as a reader sees them."""
    with open(page, encoding="utf-8") as file:
        lines = file.read().splitlines()
    found, body, start = [], None, 0
    for number, line in enumerate(lines, 1):
        if line.strip() == ".nf":
            body, start = [], number
        elif line.strip() == ".fi" and body is not None:
            found.append(Block("", body, start, []))
            body = None
        elif body is not None:
            body.append(line.replace("\\-", "-").replace("\\e", "\\"))
    return found


SCENE_LINE = re.compile(r"^(#version|global_settings|#include|#declare|sky_sphere|sphere|object|camera|light_source)\b")


def main_man(pages, bin_dir, examples):
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    checker = Checker(root, os.path.abspath(bin_dir), os.path.abspath(examples))
    ran = 0
    try:
        scratch = checker.scratch
        shutil.copyfile(os.path.join(examples, "evening.png"), os.path.join(scratch, "sky.jpg"))
        shutil.copyfile(os.path.join(examples, "sunset.png"), os.path.join(scratch, "sunset.png"))
        os.makedirs(os.path.join(scratch, "pictures"))
        for name in os.listdir(examples):
            if name.endswith(".png"):
                shutil.copyfile(os.path.join(examples, name), os.path.join(scratch, "pictures", name))
        for page in pages:
            before = len(checker.failures)
            for block in roff_blocks(page):
                if all(SCENE_LINE.match(line) or not line.strip() for line in block.lines):
                    checker.scene(block, scratch)
                    ran += 1
                    continue
                for line in block.lines:
                    command = line.strip()
                    # The desktop program's dialog is answered by huestrip-cli here.
                    if command.startswith("povray ") and "POV_sunset" in command:
                        checker.run("huestrip-cli sunset.png", block.start)
                    if command:
                        checker.run(command, block.start)
                        ran += 1
            for index in range(before, len(checker.failures)):
                checker.failures[index] = checker.failures[index].replace("README.md", os.path.basename(page), 1)
    finally:
        shutil.rmtree(checker.scratch, ignore_errors=True)
    for failure in checker.failures:
        print("FAIL " + failure)
    if ran == 0:
        print("FAIL the man pages show no example to run")
        return 1
    print("%d man page examples run and checked, %d failed" % (ran, len(checker.failures)))
    return 1 if checker.failures else 0


def main(readme, bin_dir, examples):
    root = os.path.dirname(os.path.abspath(readme))
    checker = Checker(root, os.path.abspath(bin_dir), os.path.abspath(examples))
    scenes, ran = [], 0
    try:
        produced = None
        for block in blocks(readme):
            text_between = [line for line in block.before if line.strip()]
            for line in block.before:
                writes = WRITES.match(line)
                if writes:
                    checker.run(writes.group(1), block.start)
                    ran += 1
            label = LABEL.match(text_between[-1]) if text_between else None
            if block.language == "sh":
                produced = checker.shell_block(block)
                ran += 1
                continue
            if block.language == "" and block.lines and block.lines[0].startswith("$ "):
                checker.transcript(block)
                ran += 1
            elif block.language == "" and label:
                checker.file_block(block, label.group(1))
                ran += 1
            elif block.language == "" and produced is not None and not text_between:
                checker.check_shown_text(block, produced)
                ran += 1
            elif block.language == "pov":
                scenes.append(block)
            produced = None
        # The scenes use what the commands wrote, wherever the README shows them.
        for block in scenes:
            checker.scene(block)
            ran += 1
    finally:
        shutil.rmtree(checker.scratch, ignore_errors=True)
    for failure in checker.failures:
        print("FAIL " + failure)
    if ran == 0:
        print("FAIL README.md shows nothing to run")
        return 1
    print("%d README blocks run and checked, %d failed" % (ran, len(checker.failures)))
    return 1 if checker.failures else 0


if __name__ == "__main__":
    if len(sys.argv) >= 5 and sys.argv[1] == "--man":
        sys.exit(main_man(sys.argv[2:-2], sys.argv[-2], sys.argv[-1]))
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2])
    sys.exit(main(*sys.argv[1:]))
