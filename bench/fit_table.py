#!/usr/bin/env python3
"""The README's table of the fit on made rows, from the output of
`bench/fit_bench --dp` (and, when given, of bench/douglas_peucker.py at a
tolerance of 1 on the same rows).

Usage: bench/fit_table.py FIT_BENCH_OUTPUT [DOUGLAS_PEUCKER_OUTPUT]
       bench/fit_table.py --perceptual FIT_BENCH_PERCEPTUAL_OUTPUT
       bench/fit_table.py --wide FIT_BENCH_WIDE_ROWS_OUTPUT
(the last from `bench/fit_bench --dp --wide-rows`: every mode, with
`--srgb --delta-e 1` and `--delta-e 1 --tolerance 2` too)

Each cell: entries kept, in brackets a joint Douglas-Peucker's at the same
bound, then the time of the fit alone; "np" where the fit is not proven
fewest. The entries' colours are their pixels'.

With --perceptual, the table of `bench/fit_bench --perceptual`: for each row
and colour difference, the entries and time of --delta-e, and its time over
the tolerance fit's at about as many entries.
"""
import re
import sys

MODES = ["--tolerance 1", "--tolerance 8", "--srgb, 1", "--entries 256", "--delta-e 1", "--delta-e 2.3"]
WIDE_MODES = ["--tolerance 1", "--tolerance 8", "--srgb, 1", "--entries 256", "--delta-e 1", "--delta-e 2.3",
              "--srgb, dE 1", "dE 1, tolerance 2"]
KINDS = {"sunset": "smooth sunset", "photo": "noisy σ = 3, edges", "palette": "palette steps",
         "dithered": "sunset dithered ±1", "noisy": "noisy σ = 3"}

LINE = re.compile(r"^(?P<row>\S+)\s+(?P<width>\d+)\s+(?P<mode>.+?)\s+(?P<entries>\d+) entries\s+(?P<rest>.*)$")


def read(path):
    fits, douglas = {}, {}
    with open(path) as file:
        for line in file:
            match = LINE.match(line.rstrip("\n"))
            if not match:
                continue
            key = (match["row"], match["mode"].strip())
            rest = match["rest"]
            if rest.startswith("joint Douglas-Peucker"):
                douglas[key] = int(match["entries"])
                continue
            seconds = re.search(r"([0-9.]+) s", rest)
            deviation = re.search(r"deviation\s+([0-9.]+)/255", rest)
            delta = re.search(r"dE2000\s+([0-9.]+)", rest)
            fits[key] = {"entries": int(match["entries"]), "seconds": float(seconds[1]),
                         "deviation": float(deviation[1]), "deltaE": float(delta[1]),
                         "proven": "not proven" not in rest, "width": int(match["width"])}
    return fits, douglas


def read_per_channel(path):
    merged = {}
    if path is None:
        return merged
    with open(path) as file:
        for line in file:
            parts = line.split()
            if len(parts) > 4 and parts[2] == "DP":
                merged[parts[0]] = int(parts[5])
    return merged


def cell(fit, douglas):
    text = f"{fit['entries']:,}"
    if douglas is not None:
        text += f" ({douglas:,})"
    if not fit["proven"]:
        text += " np"
    return f"{text}, {fit['seconds']:.2f} s"


PERCEPTUAL = re.compile(r"^(?P<row>\S+)\s+(?P<width>\d+)\s+dE\s+(?P<bound>[0-9.]+)\s+(?P<entries>\d+) entries\s+"
                        r"(?P<seconds>[0-9.]+) s(?P<proof>.*?)\| tolerance\s+[0-9.]+\s+\d+ entries\s+"
                        r"(?P<tolerance>[0-9.]+) s.*?\| ratio\s+(?P<ratio>[0-9.]+)")


def perceptual(path):
    cells, rows, bounds = {}, [], []
    with open(path) as file:
        for line in file:
            match = PERCEPTUAL.match(line.rstrip("\n"))
            if not match:
                continue
            key = (match["row"], match["bound"])
            if match["row"] not in rows:
                rows.append(match["row"])
            if match["bound"] not in bounds:
                bounds.append(match["bound"])
            text = f"{int(match['entries']):,}"
            if "not proven" in match["proof"]:
                text += " np"
            cells[key] = f"{text}, {float(match['seconds']):.3f} s, {float(match['ratio']):.1f} ×"
    header = ["row", "pixels"] + [f"ΔE {bound}: entries, time, × tolerance" for bound in bounds]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        kind, width = row.rsplit("-", 1)
        print("| " + " | ".join([kind, f"{int(width):,}"] + [cells.get((row, b), "") for b in bounds]) + " |")


def main():
    global MODES
    arguments = sys.argv[1:]
    if arguments[0] == "--perceptual":
        perceptual(arguments[1])
        return
    if arguments[0] == "--wide":
        MODES = WIDE_MODES
        arguments = arguments[1:]
    fits, douglas = read(arguments[0])
    merged = read_per_channel(arguments[1] if len(arguments) > 1 else None)
    rows = []
    # The made rows every mode measures; the worst cases have tables of
    # their own.
    for row, _ in fits:
        if row not in rows and all((row, mode) in fits for mode in MODES):
            rows.append(row)
    header = ["row", "pixels"] + [f"`{mode}`" for mode in MODES]
    if merged:
        header.append("per-channel DP at 1")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        kind = KINDS.get(row.split("-")[0], row)
        width = fits[(row, MODES[0])]["width"]
        cells = [kind, f"{width:,}"]
        for mode in MODES:
            fit = fits.get((row, mode))
            cells.append(cell(fit, douglas.get((row, mode))) if fit else "")
        if merged:
            cells.append(f"{merged[row]:,}" if row in merged else "")
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
