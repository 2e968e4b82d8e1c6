# What the GTK window tests share, sourced by desktop-tests.sh and
# studio-tests.sh after they set $work, $screenshots and $wait_seconds: the
# tools they install, a virtual X display (Xvfb) and, for screenshots, a
# window manager (Openbox), GTK's settings from a key file, the clean-up,
# failures counted by case, keys, and pictures made with tests/support's PNG
# writer.

xvfb_pid=
window_manager_pid=
program_pid=
bus_pid=

# install_missing PACKAGE...: installs the Debian packages named, as root.
install_missing() {
  [ $# -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || { echo "missing $*: install them or run as root" >&2; exit 1; }
  echo "installing $*"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"; } >/dev/null ||
    { echo "could not install $*" >&2; exit 1; }
}

# The packages of the tools every window test needs that are missing, one a
# line: Openbox only for the screenshots.
x_tools_missing() {
  command -v Xvfb >/dev/null || echo xvfb
  command -v xdotool >/dev/null || echo xdotool
  [ -x /usr/bin/import ] || echo imagemagick
  [ "$screenshots" -eq 0 ] || command -v openbox >/dev/null || echo openbox
  [ "$screenshots" -eq 0 ] || command -v xprop >/dev/null || echo x11-utils
}

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  # The accessibility bus launcher never ends by itself: the wait below
  # would wait forever.
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  [ -n "$window_manager_pid" ] && kill "$window_manager_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}

start_display() {
  local number_file=$work/display
  Xvfb -displayfd 3 -screen 0 1280x900x24 -nolisten tcp 3>"$number_file" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local deadline=$((SECONDS + wait_seconds))
  while [ ! -s "$number_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "Xvfb gave no display number in ${wait_seconds}s" >&2; exit 1; }
    sleep 0.1
  done
  display=:$(head -n1 "$number_file")
}

start_window_manager() {
  DISPLAY=$display HOME="$work/home" XDG_CONFIG_HOME="$work/wm" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  window_manager_pid=$!
  local deadline=$((SECONDS + wait_seconds))
  until DISPLAY=$display xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
    kill -0 "$window_manager_pid" 2>/dev/null || { echo "Openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "Openbox did not take the display in ${wait_seconds}s" >&2; exit 1; }
    sleep 0.1
  done
}

# GTK's settings go to a key file of the test's own, so that no desktop
# session is needed, and the chooser opens in the program's current folder.
write_settings() {
  mkdir -p "$work/home" "$work/config/glib-2.0/settings"
  cat >"$work/config/glib-2.0/settings/keyfile" <<'EOF'
[org/gtk/settings/file-chooser]
startup-mode='cwd'
window-size=(820, 520)
EOF
}

current=

# Failures go to a file: some checks run in a subshell, like the window
# lookups whose answer is read with $(...).
fail() {
  echo "$current: $*" >>"$work/failures"
  echo "  FAIL: $*" >&2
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
  PYTHONPATH="$x_session_folder/../../support" python3 -c "import sys, zlib, png_files
path, arguments = sys.argv[1], sys.argv[2:]
$statements" "$path" "$@"
}
x_session_folder=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# stop_program: ends the program of a case that failed halfway, so that its
# windows do not meet the next case's keys.
stop_program() {
  [ -n "$program_pid" ] || return 0
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=
}

# run_cases LABEL CASE...: runs case_CASE for each, counts the cases with a
# failure and says so; fails when any did.
run_cases() {
  local label=$1 passed=0 failed=0 result
  shift
  for current in "$@"; do
    echo "$label test: $current"
    "case_$current"
    result=$?
    [ "$result" -eq 0 ] || [ "$(failures_of "$current")" -gt 0 ] || fail "ended with status $result"
    stop_program
    if [ "$(failures_of "$current")" -gt 0 ]; then
      failed=$((failed + 1))
    else
      passed=$((passed + 1))
    fi
  done
  echo "$label tests: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
