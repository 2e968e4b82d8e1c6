"""What the end-to-end checks in Python keep for the test run's summary, as
scripts/lib/results.sh does for those in shell: a check run as a CTest test
(tests/end-to-end) gets a folder of its own in HUESTRIP_RESULTS."""

import os


def result(line):
    """Prints a line that says what the check found, and keeps it."""
    print(line)
    folder = os.environ.get("HUESTRIP_RESULTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "lines.txt"), "a") as kept:
            kept.write(line + "\n")
