# The virtual X display of the window tests, sourced by desktop-tests.sh and
# studio-tests.sh: Xvfb, Openbox where a test wants title bars, and GTK's
# settings in a key file, so that no desktop session is needed.
#
# The sourcing script sets `work` (a folder of its own) and `wait_seconds`;
# start_display sets `display`, and stop_display ends what was started.
# shellcheck shell=bash disable=SC2154 # work and wait_seconds are the sourcing script's

xvfb_pid=
window_manager_pid=

# add_missing_display_tools WINDOW_MANAGER: adds to the caller's array
# `missing` the packages of the display, the keys and the screenshots that
# are not installed, and Openbox's when WINDOW_MANAGER is 1.
add_missing_display_tools() {
  command -v Xvfb >/dev/null || missing+=(xvfb)
  command -v xdotool >/dev/null || missing+=(xdotool)
  [ -x /usr/bin/import ] || missing+=(imagemagick)
  [ "$1" -eq 0 ] || command -v openbox >/dev/null || missing+=(openbox)
  [ "$1" -eq 0 ] || command -v xprop >/dev/null || missing+=(x11-utils)
}

# install_missing PACKAGE...: installs them with apt-get, which needs root.
install_missing() {
  [ $# -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || { echo "missing $*: install them or run as root" >&2; exit 1; }
  echo "installing $*"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@"; } >/dev/null ||
    { echo "could not install $*" >&2; exit 1; }
}

# start_display GEOMETRY: a screen of WIDTHxHEIGHTxDEPTH pixels, on the
# first display number free.
start_display() {
  local number_file=$work/display geometry=$1
  rm -f "$number_file"
  Xvfb -displayfd 3 -screen 0 "$geometry" -nolisten tcp 3>"$number_file" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  local deadline=$((SECONDS + wait_seconds))
  while [ ! -s "$number_file" ]; do
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    [ $SECONDS -lt $deadline ] || { echo "Xvfb gave no display number in ${wait_seconds}s" >&2; exit 1; }
    sleep 0.1
  done
  display=:$(head -n1 "$number_file")
}

# Openbox, with a configuration folder of its own, once it has taken the
# display.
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

stop_display() {
  local pid
  for pid in "$window_manager_pid" "$xvfb_pid"; do
    [ -n "$pid" ] || continue
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  window_manager_pid=
  xvfb_pid=
}

# GTK's settings go to a key file of the test's own, and the chooser opens
# in the program's current folder.
write_settings() {
  mkdir -p "$work/home" "$work/config/glib-2.0/settings"
  cat >"$work/config/glib-2.0/settings/keyfile" <<'EOF'
[org/gtk/settings/file-chooser]
startup-mode='cwd'
window-size=(820, 520)
EOF
}
