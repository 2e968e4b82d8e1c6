# The cases of the window tests, sourced by desktop-tests.sh and
# studio-tests.sh after virtual-display.sh: failures kept by case, keys,
# pictures made with tests/support's PNG writer, and the run of the cases.
#
# The sourcing script sets `repo`, `work` (with an empty file `failures`) and
# `display`, and defines end_case, which ends what a case may have left
# running.
# shellcheck shell=bash disable=SC2154 # repo, work and display are the sourcing script's

# shellcheck source=../../../scripts/lib/results.sh
source "$repo/scripts/lib/results.sh"

current=

# Failures go to a file: some checks run in a subshell, like the window
# lookups whose answer is read with $(...).
fail() {
  echo "$current: $*" >>"$work/failures"
  echo "  FAIL: $*" >&2
  keep_result "FAIL $current: $*"
  return 1
}

failures_of() { grep -c "^$1:" "$work/failures" 2>/dev/null; }

keys() { DISPLAY=$display xdotool key --clearmodifiers "$@"; }

# make_picture FILE PYTHON [ARGUMENT...]: runs the Python statements with
# tests/support's png_files imported, the file's path as `path` and the
# arguments as `arguments`; they write the picture.
make_picture() {
  local path=$1 statements=$2
  shift 2
  PYTHONPATH="$repo/tests/support" python3 -c "import sys, zlib, png_files
path, arguments = sys.argv[1], sys.argv[2:]
$statements" "$path" "$@"
}

# run_cases LABEL CASE...: runs case_CASE and then end_case for each, and
# says how many had a failure; fails when any had.
run_cases() {
  local label=$1 passed=0 failed=0 result
  shift
  for current in "$@"; do
    echo "$label test: $current"
    "case_$current"
    result=$?
    [ "$result" -eq 0 ] || [ "$(failures_of "$current")" -gt 0 ] || fail "ended with status $result"
    end_case
    if [ "$(failures_of "$current")" -gt 0 ]; then
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
  result "$label tests: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
