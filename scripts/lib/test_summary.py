#!/usr/bin/env python3
"""The summary at the end of scripts/test: for each step its outcome and time;
for the unit tests, the tests passed, skipped and failed by test program, and
why each group of skipped tests was skipped; for the end-to-end checks, the
lines in which they say what they checked.

Usage: test_summary.py RECORD_DIR
RECORD_DIR holds steps.tsv as scripts/test writes it: one step a line, with
its name, exit status, seconds and log, and for a step that ran CTest its
JUnit report (ctest --output-junit) and its test list (ctest
--show-only=json-v1), or "-". Everything else comes from CTest's test list:
  LABELS            a GoogleTest program's tests carry the program's name; a
                    test with the label "end-to-end" is a check, one with
                    "set-up" a fixture's set-up;
  the command       a GoogleTest test's --gtest_output names its XML report,
                    which holds the reason a skipped test gives;
  ENVIRONMENT       a check's HUESTRIP_RESULTS names the folder of its result
                    lines (lines.txt) and of its own GoogleTest reports
                    (scripts/lib/results.sh).
"""

import collections
import json
import os
import sys
import xml.etree.ElementTree as ElementTree

# Labels that every test of a tree carries, which name no program.
TREE_LABELS = {"unit", "sanitizer"}
GTEST_OUTPUT = "--gtest_output=xml:"


class Program:
    def __init__(self):
        self.passed = 0
        self.failed = []
        self.skipped = collections.defaultdict(list)  # reason -> test names


def said_reason(message):
    """GoogleTest's message of a skip: the file and line of GTEST_SKIP(),
    then the text streamed into it."""
    place, _, text = (message or "").strip().partition("\n")
    if not text and not place.rpartition(":")[2].isdigit():
        text = place
    return text.strip() or "no reason given"


def gtest_skip_reason(report):
    if not report or not os.path.exists(report):
        return None
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        skipped = case.find("skipped")
        if skipped is not None:
            return said_reason(skipped.get("message"))
    return None


def last_line(output):
    """What a test of our own that is no GoogleTest program says last: why it
    was skipped."""
    said = [line.strip() for line in (output or "").splitlines() if line.strip()]
    return said[-1] if said else None


class Listed:
    """One test of CTest's list."""

    def __init__(self, entry):
        self.name = entry["name"]
        properties = {item["name"]: item["value"] for item in entry.get("properties", [])}
        self.labels = properties.get("LABELS", [])
        command = entry.get("command") or []
        self.report = next((argument[len(GTEST_OUTPUT):] for argument in command
                            if argument.startswith(GTEST_OUTPUT)), None)
        environment = dict(setting.partition("=")[::2] for setting in properties.get("ENVIRONMENT", []))
        self.results = environment.get("HUESTRIP_RESULTS")

    def program(self):
        named = [label for label in self.labels if label not in TREE_LABELS]
        return named[0] if named else self.name


def read_ctest(junit, listing):
    """The tests that ran, each with its listing, status, skip message and
    output; or a problem."""
    with open(listing) as text:
        listed = {entry["name"]: Listed(entry) for entry in json.load(text)["tests"]}
    if not os.path.exists(junit):
        return [], "no JUnit report %s: ctest did not run to its end" % junit
    ran = []
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        skipped = case.find("skipped")
        ran.append((listed.get(name) or Listed({"name": name}), case.get("status"),
                    skipped.get("message") if skipped is not None else None,
                    case.findtext("system-out") or ""))
    return ran, None


def skip_reason(test, output):
    return gtest_skip_reason(test.report) or last_line(output) or "no reason given"


def gtest_programs(folder, programs):
    """The programs of GoogleTest's own XML reports in a folder, one report a
    program (the Windows test programs under Wine)."""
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
                program.skipped[said_reason(skipped.get("message") if skipped is not None else "")].append(name)
            else:
                program.passed += 1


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


def print_programs(programs, indent="    "):
    for name in sorted(programs):
        program = programs[name]
        skipped = sum(len(tests) for tests in program.skipped.values())
        print("%s%-34s %s" % (indent, name, counts(program.passed, skipped, len(program.failed))))
        for reason, tests in sorted(program.skipped.items(), key=lambda item: -len(item[1])):
            print("%s  %d skipped (%s): %s" % (indent, len(tests), suite_names(tests), reason))
        for test in program.failed[:10]:
            print("%s  FAILED %s" % (indent, test))


def print_check(test, status, message):
    """A check's own lines and reports, and what kept it from passing."""
    if status == "notrun" and message and not message.startswith("SKIP_"):
        print("    %s did not run: %s" % (test.name, message))
    elif status == "notrun":
        print("    %s skipped" % test.name)
    elif status != "run":
        print("    %s FAILED" % test.name)
    folder = test.results
    if not folder or not os.path.isdir(folder):
        return
    lines = os.path.join(folder, "lines.txt")
    if os.path.exists(lines):
        with open(lines, errors="replace") as text:
            for line in text:
                print("    " + line.rstrip())
    programs = collections.defaultdict(Program)
    gtest_programs(folder, programs)
    print_programs(programs)


def print_ctest(junit, listing):
    ran, problem = read_ctest(junit, listing)
    if problem:
        print("    " + problem)
    programs = collections.defaultdict(Program)
    for test, status, message, output in ran:
        if "set-up" in test.labels:
            if status != "run":
                print("    set-up %s FAILED" % test.name)
        elif "end-to-end" in test.labels:
            print_check(test, status, message)
        elif status == "run":
            programs[test.program()].passed += 1
        elif status == "notrun" and message and message.startswith("SKIP_"):
            programs[test.program()].skipped[skip_reason(test, output)].append(test.name)
        else:
            programs[test.program()].failed.append(test.name)
    print_programs(programs)


def failure_lines(log, most=5):
    if not os.path.exists(log):
        return []
    with open(log, errors="replace") as text:
        return [line.rstrip() for line in text if "fail" in line.lower() or "error:" in line.lower()][-most:]


def main(record):
    steps_file = os.path.join(record, "steps.tsv")
    if not os.path.exists(steps_file):
        return
    with open(steps_file) as steps:
        rows = [line.rstrip("\n").split("\t") for line in steps if line.strip()]
    print("\n== summary")
    for name, status, seconds, log, junit, listing in rows:
        outcome = "passed" if status == "0" else "FAILED (exit status %s)" % status
        print("%s: %s in %s s" % (name, outcome, seconds))
        if listing != "-":
            print_ctest(junit, listing)
        if status != "0":
            # CTest's tests name their own failures; a build's are in its log.
            if listing == "-":
                for line in failure_lines(log):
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
