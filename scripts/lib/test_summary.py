#!/usr/bin/env python3
"""The summary at the end of scripts/test: for each step its outcome and time;
for the unit tests, the tests passed, skipped and failed by test program, and
why each group of skipped tests was skipped; for the end-to-end steps, the
lines in which their scripts report what they checked.

Usage: test_summary.py RECORD_DIR
RECORD_DIR holds steps.tsv (name, exit status, seconds, kind, log; one step a
line) as scripts/test writes it. The kind is one of
  ctest:BUILD_DIR     BUILD_DIR/tests.xml (ctest --output-junit) and
                      BUILD_DIR/tests.json (ctest --show-only=json-v1);
  gtest-xml:FOLDER    FOLDER/*.xml, one GoogleTest XML report a program;
  a name in RESULT_LINES, whose lines are picked from the step's log.
"""

import collections
import json
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

# What each end-to-end step's script prints when it has checked something.
RESULT_LINES = {
    "build": None,
    "desktop": re.compile(r"^desktop tests: "),
    "studio": re.compile(r"^studio tests: "),
    "povray": re.compile(r"^(POV-Ray \d|all POV-Ray checks passed|\d+ POV-Ray check)"),
    "formats": re.compile(r"^(\d+ checks passed|skipped: )"),
    "fuzz": re.compile(r"^(fuzz_load_image: |stat::number_of_executed_units: )"),
    "package": re.compile(r"^package: (made|lintian) "),
}
# The Wine step also checks more than its unit tests.
WINE_LINES = re.compile(r"^test-windows: (all .* the same|.*pictures$|FAILED)")
FAILURE_LINE = re.compile(r"FAIL", re.IGNORECASE)


class Program:
    def __init__(self):
        self.passed = 0
        self.failed = []
        self.skipped = collections.defaultdict(list)  # reason -> test names


def skip_reason(output):
    """The text GoogleTest prints after 'Skipped' for GTEST_SKIP() << text."""
    lines = output.splitlines()
    for index, line in enumerate(lines):
        if line.endswith(": Skipped"):
            reason = []
            for following in lines[index + 1:]:
                if following.startswith("[  SKIPPED ]"):
                    break
                reason.append(following.strip())
            return " ".join(part for part in reason if part) or "no reason given"
    # A test of our own that is no GoogleTest program says why on its last line.
    said = [line.strip() for line in lines if line.strip()]
    return said[-1] if said else "no reason given"


def ctest_programs(build):
    """Test name -> program, from the test list, and the JUnit results."""
    with open(os.path.join(build, "tests.json")) as listing:
        tests = json.load(listing)["tests"]
    # A GoogleTest program holds many tests; any other test is its own group.
    program_of = {}
    for test in tests:
        program = os.path.basename((test.get("command") or ["?"])[0])
        program_of[test["name"]] = program if program.endswith("_tests") else test["name"]
    programs = collections.defaultdict(Program)
    report = os.path.join(build, "tests.xml")
    if not os.path.exists(report):
        return programs, "no JUnit report %s: ctest did not run to its end" % report
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        name = case.get("name")
        program = programs[program_of.get(name, "?")]
        status = case.get("status")
        output = case.findtext("system-out") or ""
        if status == "run":
            program.passed += 1
        elif status == "notrun" and case.find("skipped") is not None:
            program.skipped[skip_reason(output)].append(name)
        else:
            program.failed.append(name)
    return programs, None


def gtest_programs(folder):
    """The same from GoogleTest's own XML reports (the Windows test programs)."""
    programs = collections.defaultdict(Program)
    if not os.path.isdir(folder):
        return programs, "no folder %s: the step ended before its unit tests" % folder
    for file in sorted(os.listdir(folder)):
        if not file.endswith(".xml"):
            continue
        program = programs[file[:-4]]
        for case in ElementTree.parse(os.path.join(folder, file)).getroot().iter("testcase"):
            name = "%s.%s" % (case.get("classname"), case.get("name"))
            skipped = case.find("skipped")
            if case.find("failure") is not None:
                program.failed.append(name)
            elif skipped is not None or case.get("result") == "skipped":
                reason = (skipped.get("message") if skipped is not None else "") or ""
                # GoogleTest puts the file and line of GTEST_SKIP first.
                reason = re.sub(r"^.*?:\d+\s*\n?", "", reason.strip(), count=1).strip()
                program.skipped[reason or "no reason given"].append(name)
            else:
                program.passed += 1
    return programs, None


def suite_names(tests, most=3):
    """The GoogleTest suites of a group of tests, for a reader to find them."""
    suites = []
    for test in tests:
        suite = test.split(".")[0]
        if suite not in suites:
            suites.append(suite)
    shown = ", ".join(suites[:most])
    return shown + (", ..." if len(suites) > most else "")


def counts(passed, skipped, failed):
    parts = ["%d passed" % passed]
    if skipped:
        parts.append("%d skipped" % skipped)
    if failed:
        parts.append("%d FAILED" % failed)
    return ", ".join(parts)


def print_programs(programs, problem):
    if problem:
        print("    %s" % problem)
    for name in sorted(programs):
        program = programs[name]
        skipped = sum(len(tests) for tests in program.skipped.values())
        print("    %-34s %s" % (name, counts(program.passed, skipped, len(program.failed))))
        for reason, tests in sorted(program.skipped.items(), key=lambda item: -len(item[1])):
            print("      %d skipped (%s): %s" % (len(tests), suite_names(tests), reason))
        for test in program.failed[:10]:
            print("      FAILED %s" % test)


def log_lines(log, pattern):
    if pattern is None or not os.path.exists(log):
        return []
    with open(log, errors="replace") as text:
        return [line.rstrip() for line in text if pattern.search(line)]


def main(record):
    steps_file = os.path.join(record, "steps.tsv")
    if not os.path.exists(steps_file):
        return
    with open(steps_file) as steps:
        rows = [line.rstrip("\n").split("\t") for line in steps if line.strip()]
    print("\n== summary")
    for name, status, seconds, kind, log in rows:
        outcome = "passed" if status == "0" else "FAILED (exit status %s)" % status
        print("%s: %s in %s s" % (name, outcome, seconds))
        if kind.startswith("ctest:"):
            print_programs(*ctest_programs(kind[len("ctest:"):]))
        elif kind.startswith("gtest-xml:"):
            print_programs(*gtest_programs(kind[len("gtest-xml:"):]))
            for line in log_lines(log, WINE_LINES):
                print("    " + line)
        else:
            for line in log_lines(log, RESULT_LINES.get(kind)):
                print("    " + line)
        if status != "0":
            shown = [line for line in log_lines(log, FAILURE_LINE)][-5:]
            for line in shown:
                print("    | " + line)
            print("    (whole log: %s)" % log)
    if not os.path.exists(os.path.join(record, "finished")):
        print("\nthe test run stopped before its end")
    elif all(row[1] == "0" for row in rows):
        print("\nall tests passed")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: test_summary.py RECORD_DIR")
    main(sys.argv[1])
