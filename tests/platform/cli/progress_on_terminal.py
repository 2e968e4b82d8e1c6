#!/usr/bin/env python3
"""huestrip-cli's progress line, with standard error on a pseudo-terminal and
in a file, over a picture that takes some seconds to decode.

Usage: progress_on_terminal.py HUESTRIP_CLI

On the terminal the line shows the share of rows decoded and then the fit,
and is cleared: what the terminal keeps is what the file gets, and the file
gets no piece of the line. Standard output is the same either way.
"""

import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import png_files  # noqa: E402


def black_png(path, width, height):
    """A black RGB picture of many rows in a small file: every row is the
    same compressed block, as a full flush leaves the compressor's state."""
    row = b"\0" * (1 + 3 * width)
    packer = zlib.compressobj(6)
    first = packer.compress(row) + packer.flush(zlib.Z_FULL_FLUSH)
    again = packer.compress(row) + packer.flush(zlib.Z_FULL_FLUSH)
    checksum = 1
    for _ in range(height):
        checksum = zlib.adler32(row, checksum)
    # The rows, a last empty block, and the checksum of all rows.
    data = first + again * (height - 1) + b"\x03\x00" + struct.pack(">I", checksum)
    with open(path, "wb") as file:
        file.write(png_files.png_from_image_data(width, height, 8, png_files.RGB, data))


def on_terminal(command, folder):
    """Runs the command with standard error on a pseudo-terminal; its
    standard output and all it wrote to the terminal."""
    main, other = pty.openpty()
    process = subprocess.Popen(command, cwd=folder, stdout=subprocess.PIPE, stderr=other)
    os.close(other)
    written = b""
    while True:
        try:
            piece = os.read(main, 65536)
        except OSError:  # the terminal's other end is closed
            break
        if not piece:
            break
        written += piece
    out = process.stdout.read()
    process.wait()
    os.close(main)
    return process.returncode, out, written


def screen(written):
    """The lines a terminal keeps after the bytes: a carriage return goes
    back to the start of the line, a line feed to the next."""
    lines, line, at = [], [], 0
    for character in written.decode("utf-8", "replace"):
        if character == "\r":
            at = 0
        elif character == "\n":
            lines.append("".join(line).rstrip())
            line, at = [], 0
        else:
            if at < len(line):
                line[at] = character
            else:
                line.append(character)
            at += 1
    if "".join(line).strip():
        lines.append("".join(line).rstrip())
    return lines


def main(cli):
    failures = []
    with tempfile.TemporaryDirectory(prefix="huestrip-progress.") as folder:
        # 400 million pixels: some seconds for any machine of today.
        black_png(os.path.join(folder, "night.png"), 20000, 20000)
        command = [cli, "--entries", "256", "night.png"]

        status, terminal_out, written = on_terminal(command, folder)
        with open(os.path.join(folder, "errors"), "wb") as errors:
            file_status = subprocess.run(command, cwd=folder, stdout=subprocess.PIPE, stderr=errors)
        file_out = file_status.stdout
        with open(os.path.join(folder, "errors"), "rb") as errors:
            in_file = errors.read()

        text = written.decode("utf-8", "replace")
        for piece in (r"\rhuestrip-cli: night\.png: \d+% of the rows decoded",
                      r"\rhuestrip-cli: night\.png: fitting the colour map"):
            if not re.search(piece, text):
                failures.append("the terminal never showed %r" % piece)
        if screen(written) != screen(in_file):
            failures.append("the terminal keeps\n  %s\nbut the file got\n  %s"
                            % ("\n  ".join(screen(written)), "\n  ".join(screen(in_file))))
        if b"\r" in in_file or b"rows decoded" in in_file:
            failures.append("standard error in a file got pieces of the progress line: %r" % in_file[:200])
        if (status, terminal_out) != (file_status.returncode, file_out):
            failures.append("standard output or the exit status differ with standard error on a terminal")
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: progress_on_terminal.py HUESTRIP_CLI")
    sys.exit(main(os.path.abspath(sys.argv[1])))
