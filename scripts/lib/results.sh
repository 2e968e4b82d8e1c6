# Sourced by the end-to-end checks. A check run as a CTest test
# (tests/end-to-end) gets a folder of its own in HUESTRIP_RESULTS, where it
# keeps the lines that say what it found, and any GoogleTest reports of its
# own, for the test run's summary.
# shellcheck shell=bash

# keep_result TEXT...: keeps the line for the summary.
keep_result() {
  [ -z "${HUESTRIP_RESULTS:-}" ] && return 0
  mkdir -p "$HUESTRIP_RESULTS" && echo "$*" >>"$HUESTRIP_RESULTS/lines.txt"
}

# result TEXT...: prints the line and keeps it.
result() {
  echo "$*"
  keep_result "$@"
}

# keep_reports FILE...: keeps the GoogleTest XML reports for the summary.
keep_reports() {
  [ -z "${HUESTRIP_RESULTS:-}" ] && return 0
  [ $# -eq 0 ] || { mkdir -p "$HUESTRIP_RESULTS" && cp "$@" "$HUESTRIP_RESULTS/"; }
}
