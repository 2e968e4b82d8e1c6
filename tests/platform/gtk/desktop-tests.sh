#!/usr/bin/env bash
# End-to-end tests of the desktop program in real windows: a virtual X display
# (Xvfb), no window manager, keys and focus from xdotool.
#
# Usage: tests/platform/gtk/desktop-tests.sh BUILD_DIR [--screenshots]
#   --screenshots  runs the same tests under a window manager (Openbox), so
#                  that windows get title bars, and saves the open-file dialog
#                  and the report box as docs/open-dialog.png and
#                  docs/report.png
#
# Installs Xvfb, xdotool, ImageMagick, desktop-file-utils, a German locale
# and, for the screenshots, Openbox when they are missing (as root, with
# apt-get).
set -uo pipefail

usage() { echo "usage: $0 BUILD_DIR [--screenshots]" >&2; exit 64; }
[ $# -ge 1 ] || usage
build=$(cd "$1" 2>/dev/null && pwd) || { echo "no build folder $1" >&2; exit 64; }
screenshots=0
case "${2:-}" in
  "") ;;
  --screenshots) screenshots=1 ;;
  *) usage ;;
esac
repo=$(cd "$(dirname "$0")/../../.." && pwd)
program=$build/bin/huestrip
studio=$build/bin/huestrip-studio
cli=$build/bin/huestrip-cli
probe=$build/bin/huestrip-dialog-probe

readonly dialog_title=" open png file for color_map "
readonly report_title="files created"
readonly incomplete_report_title="not all files were created"
readonly povray37_report_title="POV-Ray 3.7 will not read this colour map"
readonly comma_locale=de_DE.UTF-8
readonly wait_seconds=20

# ---------------------------------------------------------------- set-up

# shellcheck source-path=SCRIPTDIR source=virtual-display.sh
source "$repo/tests/platform/gtk/virtual-display.sh"
# shellcheck source-path=SCRIPTDIR source=window-cases.sh
source "$repo/tests/platform/gtk/window-cases.sh"

ensure_tools() {
  local missing=()
  add_missing_display_tools "$screenshots"
  command -v desktop-file-validate >/dev/null || missing+=(desktop-file-utils)
  [ -d /usr/share/i18n/locales ] || missing+=(locales)
  install_missing "${missing[@]}"
  if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'; then
    [ "$(id -u)" -eq 0 ] || { echo "locale $comma_locale missing: generate it or run as root" >&2; exit 1; }
    localedef -i de_DE -f UTF-8 de_DE.UTF-8 || { echo "could not generate $comma_locale" >&2; exit 1; }
  fi
}

# The report names the picture's folder, so the screenshots' run works in a
# folder of a fixed name, for pictures that stay the same from run to run.
if [ "$screenshots" -eq 1 ]; then
  work=/tmp/huestrip-desktop
  rm -rf "$work" && mkdir "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/huestrip-desktop.XXXXXX")
fi
: >"$work/failures"
program_pid=

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  stop_display
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# ---------------------------------------------------------------- helpers

# make_png FILE: a picture 3 pixels wide and 2 high whose row 1 is orange
# (255, 128, 0), blue (0, 64, 255) and green (12, 200, 99); row 0 is grey.
# Its date is fixed, so that the screenshots do not change from run to run.
make_png() {
  make_picture "$1" 'open(path, "wb").write(png_files.png_bytes(3, 2, [[(128, 128, 128)] * 3,
    [(255, 128, 0), (0, 64, 255), (12, 200, 99)]], png_files.RGB))'
  touch -d "2026-06-11 09:30" "$1"
}

# start_program FOLDER LOCALE PROGRAM [ARGUMENT...]: starts PROGRAM in
# FOLDER.
start_program() {
  local folder=$1 locale=$2 started=$3
  shift 3
  (
    cd "$folder" || exit 1
    unset WAYLAND_DISPLAY
    exec env DISPLAY="$display" GDK_BACKEND=x11 LC_ALL="$locale" HOME="$work/home" \
      XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" \
        GSETTINGS_BACKEND=keyfile GTK_IM_MODULE=gtk-im-context-simple NO_AT_BRIDGE=1 "$started" "$@"
  ) >"$work/$current.out" 2>"$work/$current.err" &
  program_pid=$!
}

# find_window TITLE: the id of the visible window with exactly that title,
# waiting for it to appear (while the program runs, when one was started).
find_window() {
  local title=$1 deadline=$((SECONDS + wait_seconds)) id
  while [ $SECONDS -lt $deadline ]; do
    for id in $(DISPLAY=$display xdotool search --onlyvisible --name . 2>/dev/null); do
      if [ "$(DISPLAY=$display xdotool getwindowname "$id" 2>/dev/null)" = "$title" ]; then
        echo "$id"
        return 0
      fi
    done
    if [ -n "$program_pid" ] && ! kill -0 "$program_pid" 2>/dev/null; then
      fail "the program ended before a window titled \"$title\" appeared ($(tr '\n' ' ' <"$work/$current.err"))"
      return 1
    fi
    sleep 0.2
  done
  local picture=$build/desktop-test-$current.png
  DISPLAY=$display /usr/bin/import -window root "$picture" 2>/dev/null || picture="(no screenshot)"
  fail "no window titled \"$title\" within ${wait_seconds}s; the screen: $picture"
}

# Without a window manager nothing gives a new window the keyboard.
focus() {
  DISPLAY=$display xdotool windowfocus --sync "$1" || fail "could not focus window $1"
}


# type_text TEXT: types ASCII as it stands and every other character as GTK's
# Ctrl+Shift+U, its code in hex and a space. xdotool could type such a
# character itself, but only by remapping a key for it, and the application
# now and then reads the key before the new mapping.
type_text() {
  local LC_ALL=C.UTF-8 text=$1 run="" character at
  for ((at = 0; at < ${#text}; at++)); do
    character=${text:at:1}
    if [[ $character == [[:print:]] && $(printf '%d' "'$character") -lt 128 ]]; then
      run+=$character
      continue
    fi
    [ -z "$run" ] || DISPLAY=$display xdotool type --delay 15 -- "$run"
    run=""
    keys ctrl+shift+u
    DISPLAY=$display xdotool type --delay 15 "$(printf '%x' "'$character")"
    keys space
  done
  [ -z "$run" ] || DISPLAY=$display xdotool type --delay 15 -- "$run"
}

# choose_file WINDOW PATH: types the path into the open-file dialog.
choose_file() {
  focus "$1" || return 1
  keys ctrl+l
  sleep 0.3
  type_text "$2"
  sleep 0.3
  keys Return
}

# expect_exit CODE: waits for the program to end and checks its exit code.
expect_exit() {
  local expected=$1 deadline=$((SECONDS + wait_seconds)) code
  while kill -0 "$program_pid" 2>/dev/null; do
    if [ $SECONDS -ge $deadline ]; then
      kill "$program_pid" 2>/dev/null
      wait "$program_pid" 2>/dev/null
      program_pid=
      fail "the program was still running ${wait_seconds}s after its last dialog closed"
      return 1
    fi
    sleep 0.1
  done
  wait "$program_pid"
  code=$?
  program_pid=
  [ "$code" -eq "$expected" ] || fail "exit code $code, expected $expected ($(tr '\n' ' ' <"$work/$current.err"))"
}

expect_exit_zero() { expect_exit 0; }

still_running() {
  kill -0 "$program_pid" 2>/dev/null || fail "the program did not wait for the report to be closed"
}

screenshot() {
  [ "$screenshots" -eq 1 ] && [ "$current" = choose_picture ] || return 0
  sleep 0.5
  DISPLAY=$display /usr/bin/import -frame -window "$1" "$repo/docs/$2" || fail "could not save docs/$2"
}

# look WINDOW NAME: saves the window as it is on the screen as NAME, for a
# person to look at, in $HUESTRIP_LOOKS when that names a folder.
look() {
  local folder=${HUESTRIP_LOOKS:-$work}
  sleep 0.5
  DISPLAY=$display /usr/bin/import -window "$1" "$folder/$2" 2>/dev/null || fail "could not save $folder/$2"
}

# only_files FOLDER NAME...: the folder holds exactly these files.
only_files() {
  local folder=$1 found expected
  shift
  found=$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [ "$found" = "$expected" ] || fail "$folder holds [${found//$'\n'/, }], expected [${expected//$'\n'/, }]"
}

# same_file FILE EXPECTED_FILE
same_file() {
  cmp -s "$1" "$2" || { fail "$(basename "$1") is not as expected:"; diff "$2" "$1" | head -20 >&2; return 1; }
}

# cli_reference FOLDER BASE: what huestrip-cli writes for FOLDER/BASE.png,
# moved to $work/$current.cli/.
cli_reference() {
  local folder=$1 base=$2 reference=$work/$current.cli
  mkdir -p "$reference"
  LC_ALL=C.UTF-8 "$cli" "$folder/$base.png" >/dev/null || { fail "huestrip-cli could not export the test picture"; return 1; }
  mv "$folder/$base.inc" "$folder/${base}_cm.inc" "$folder/POV_$base.pov" "$reference/"
}

# same_as_cli FOLDER BASE: the program wrote what huestrip-cli wrote.
same_as_cli() {
  local folder=$1 base=$2 file
  for file in "$base.inc" "${base}_cm.inc" "POV_$base.pov"; do
    same_file "$folder/$file" "$work/$current.cli/$file" || return 1
  done
}

# export_through_dialogs FOLDER BASE LOCALE CLOSE_KEY [ARGUMENT...]: one
# export of FOLDER/BASE.png, from the open-file dialog to the report closed
# with CLOSE_KEY, checking the files while the report is still open.
export_through_dialogs() {
  local folder=$1 base=$2 locale=$3 close_key=$4 window before
  shift 4
  mapfile -t before < <(cd "$folder" && find . -mindepth 1 -printf '%P\n')
  start_program "$folder" "$locale" "$program" "$@"
  window=$(find_window "$dialog_title") || return 1
  screenshot "$window" open-dialog.png
  choose_file "$window" "$folder/$base.png" || return 1
  window=$(find_window "${expected_title:-$report_title}") || return 1
  screenshot "$window" report.png
  still_running || return 1
  only_files "$folder" "${before[@]}" "$base.inc" "${base}_cm.inc" "POV_$base.pov" || return 1
  focus "$window" || return 1
  keys "$close_key"
  expect_exit_zero
}

# ---------------------------------------------------------------- cases

# Choosing a picture writes the three files beside it, the same as the
# command-line front end writes under the neutral locale, and shows the
# report until OK is pressed. The other files are there for the screenshot:
# the filter shows PNG pictures whatever the case of their names.
# Options change nothing, not even GTK's own.
case_choose_picture() {
  local folder=$work/home/pictures
  mkdir -p "$folder"
  make_png "$folder/sunset.png"
  make_png "$folder/DAWN.PNG"
  echo "lamp positions" >"$folder/notes.txt"
  touch -d "2026-06-11 09:30" "$folder/notes.txt"
  cli_reference "$folder" sunset || return 1
  export_through_dialogs "$folder" sunset C.UTF-8 Return --display=:999 --help || return 1
  same_as_cli "$folder" sunset || return 1
  same_file "$folder/sunset_cm.inc" "$repo/examples/sunset-expected/sunset_cm.inc"
}

# Cancelling writes nothing and ends with 0.
case_cancel() {
  local folder=$work/home/cancel window
  mkdir -p "$folder"
  make_png "$folder/sunset.png"
  start_program "$folder" C.UTF-8 "$program"
  window=$(find_window "$dialog_title") || return 1
  focus "$window" || return 1
  keys Escape
  expect_exit_zero || return 1
  only_files "$folder" sunset.png
}

# The chooser opens in the default file's folder with that file selected, and
# with the filter entry at the given position selected, so Return alone takes
# a file: the named one, or the first picture listed when only a folder is
# given. A chooser that ignored the name would take dawn.png, the first in the
# list; one that kept the first filter entry would list no PNG, and take none.
case_default_file() {
  local folder=$work/home/preset
  mkdir -p "$folder"
  make_png "$folder/dawn.png"
  make_png "$folder/sunset.png"
  local filter="bmp (*.bmp)|*.bmp|png (*.png)|*.png"
  probe_answer "$folder/sunset.png" "$filter" 1 "$folder/sunset.png"
  probe_answer "$folder/" "$filter" 1 "$folder/dawn.png"
}

# probe_answer DEFAULT_FILE FILTER POSITION EXPECTED: the probe's dialog,
# answered with Return.
probe_answer() {
  local window answer
  start_program "$work/home" C.UTF-8 "$probe" "$1" "$2" "$3"
  window=$(find_window "huestrip dialog probe") || return 1
  focus "$window" || return 1
  # The folder loads in the background and the selection comes with it; until
  # then Return does nothing, so it is pressed until the dialog takes it.
  local deadline=$((SECONDS + wait_seconds))
  while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
    keys Return
    sleep 0.5
  done
  if kill -0 "$program_pid" 2>/dev/null; then
    fail "default file $1, filter position $3: Return took no file within ${wait_seconds}s"
    return 1
  fi
  expect_exit_zero || return 1
  answer=$(cat "$work/$current.out")
  [ "$answer" = "$4" ] || fail "default file $1, filter position $3: the chooser gave [$answer], expected $4"
}

# Under a locale that writes decimal commas the files still hold points. The
# report is closed with Escape this time.
case_comma_locale() {
  local folder=$work/home/comma
  [ "$(env LC_ALL="$comma_locale" locale decimal_point 2>/dev/null)" = "," ] ||
    { fail "$comma_locale does not write decimal commas here"; return 1; }
  mkdir -p "$folder"
  make_png "$folder/sunset.png"
  cli_reference "$folder" sunset || return 1
  export_through_dialogs "$folder" sunset "$comma_locale" Escape || return 1
  same_file "$folder/sunset_cm.inc" "$repo/examples/sunset-expected/sunset_cm.inc" || return 1
  same_as_cli "$folder" sunset
}

# A path beyond ASCII reaches the file system as the same bytes. POV-Ray 3.7
# opens no such path, so the scene's include line names the colour map by its
# bare name, in the name's own bytes; as that name is beyond ASCII too, the
# report warns that POV-Ray 3.7 opens it in no form.
case_non_ascii_path() {
  local folder="$work/home/Farbverläufe ñ 日本" base="Sonnenuntergang-äß"
  mkdir -p "$folder"
  make_png "$folder/$base.png"
  expected_title=$povray37_report_title export_through_dialogs "$folder" "$base" C.UTF-8 Return || return 1
  local include
  include=$(sed -n 2p "$folder/POV_$base.pov")
  [ "$include" = "#include \"${base}_cm.inc\""$'\r' ] || fail "include line is [$include]"
}

# When a file cannot be written (a folder stands where the scene goes), none
# is, and the report says so in its caption, with a warning icon, the reason
# and the folder. The box is saved for a look, beside a report with a
# warning: a picture 600 pixels wide gives more entries than POV-Ray 3.7
# takes.
case_report_reasons() {
  local folder=$work/home/reasons window
  mkdir -p "$folder/POV_sunset.pov"
  make_png "$folder/sunset.png"
  start_program "$folder" C.UTF-8 "$program"
  window=$(find_window "$dialog_title") || return 1
  look "$window" open-dialog.png
  choose_file "$window" "$folder/sunset.png" || return 1
  window=$(find_window "$incomplete_report_title") || return 1
  look "$window" report-reasons.png
  only_files "$folder" sunset.png POV_sunset.pov || return 1
  focus "$window" || return 1
  keys Return
  expect_exit 2 || return 1

  /usr/bin/convert -size 600x2 gradient:red-blue "PNG24:$folder/wide.png" || { fail "no wide picture"; return 1; }
  start_program "$folder" C.UTF-8 "$program"
  window=$(find_window "$dialog_title") || return 1
  choose_file "$window" "$folder/wide.png" || return 1
  window=$(find_window "$povray37_report_title") || return 1
  look "$window" report-warning.png
  focus "$window" || return 1
  keys Return
  expect_exit_zero
}

# click_button WINDOW N COUNT: clicks the Nth of the COUNT buttons that
# share the bottom of a message box evenly.
click_button() {
  local width height
  eval "$(DISPLAY=$display xdotool getwindowgeometry --shell "$1" | grep -E '^(WIDTH|HEIGHT)=')"
  width=$WIDTH height=$HEIGHT
  DISPLAY=$display xdotool mousemove --window "$1" $((width * (2 * $2 - 1) / (2 * $3))) $((height - 18)) click 1 ||
    fail "could not click button $2 of window $1"
}

# studio_window_gone: waits for no studio window to be left.
studio_window_gone() {
  local deadline=$((SECONDS + wait_seconds))
  while [ $SECONDS -lt $deadline ]; do
    DISPLAY=$display xdotool search --onlyvisible --name 'huestrip-studio$' >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  fail "the studio's window was still there ${wait_seconds}s after Ctrl+Q"
}

# A map longer than POV-Ray 3.7 takes: a click on the report's button "Open in
# huestrip Studio", the left one of its two, opens the picture in the studio
# and the program ends with 0. The studio starts at its
# default fit, so its export rewrites the map with at most 256 entries.
case_open_in_studio() {
  local folder=$work/home/studio window entries
  mkdir -p "$folder"
  /usr/bin/convert -size 2x600 gradient:red-blue -rotate 90 "PNG24:$folder/wide.png" || { fail "no wide picture"; return 1; }
  start_program "$folder" C.UTF-8 "$program" "$folder/wide.png"
  window=$(find_window "$povray37_report_title") || return 1
  entries=$(grep -c '^ *\[' "$folder/wide_cm.inc")
  [ "$entries" -eq 600 ] || fail "the desktop program wrote $entries entries, not one a pixel"
  look "$window" report-open-in-studio.png
  click_button "$window" 1 2 || return 1
  expect_exit_zero || return 1
  window=$(find_window "wide.png, row 1 – huestrip-studio") || return 1
  look "$window" studio-from-report.png
  focus "$window" || return 1
  keys ctrl+s
  window=$(find_window "Replace files") || return 1
  focus "$window" || return 1
  keys Return
  local deadline=$((SECONDS + wait_seconds))
  until entries=$(grep -c '^ *\[' "$folder/wide_cm.inc") && [ "$entries" -le 256 ]; do
    [ $SECONDS -lt $deadline ] || { fail "the studio's export has $entries entries, more than 256"; break; }
    sleep 0.3
  done
  window=$(find_window "wide.png, row 1 – huestrip-studio") || return 1
  focus "$window" || return 1
  keys ctrl+q
  studio_window_gone
}

# A picture given as argument is exported without the dialog: the report
# alone, its caption, and the exit status of huestrip-cli for the same
# picture. Each row: the case, the arguments, the caption, the status.
case_arguments() {
  local folder=$work/home/arguments window
  mkdir -p "$folder/locked" "$folder/POV_unwritable.pov"
  make_png "$folder/sunset.png"
  make_png "$folder/unwritable.png"
  make_png "$folder/-dash.png"
  printf 'no picture' >"$folder/notes.png"
  /usr/bin/convert -size 300x2 gradient:red-blue "PNG24:$folder/wide.png" || { fail "no wide picture"; return 1; }
  local rows=(
    "a picture|sunset.png|$report_title|0"
    "options first|--some-option sunset.png|$report_title|0"
    "a name after --|-- -dash.png|$report_title|0"
    "a map too long|wide.png|$povray37_report_title|0"
    "no picture data|notes.png|$incomplete_report_title|1"
    "a file that cannot be written|unwritable.png|$incomplete_report_title|2"
  )
  local row label arguments caption status cli_status
  for row in "${rows[@]}"; do
    IFS='|' read -r label arguments caption status <<<"$row"
    # shellcheck disable=SC2086 # the arguments are words
    start_program "$folder" C.UTF-8 "$program" $arguments
    window=$(find_window "$caption") || { fail "$label: no \"$caption\" box"; end_case; continue; }
    DISPLAY=$display xdotool search --onlyvisible --name "^$dialog_title\$" >/dev/null 2>&1 &&
      fail "$label: the open-file dialog appeared as well"
    focus "$window" || return 1
    keys Return
    expect_exit "$status" || fail "$label: see above"
    # huestrip-cli refuses an option it does not know; huestrip takes the
    # rest of its rows the same way.
    [ "$label" != "options first" ] || continue
    cli_status=0
    # shellcheck disable=SC2086
    (cd "$folder" && LC_ALL=C.UTF-8 "$cli" $arguments >/dev/null 2>&1) || cli_status=$?
    [ "$cli_status" -eq "$status" ] || fail "$label: huestrip-cli ends with $cli_status, huestrip with $status"
  done
  [ -s "$folder/-dash_cm.inc" ] || fail "the picture named after -- was not exported"
}

# Without a display: one line on standard error, nothing written, exit 1.
case_no_display() {
  local folder=$work/home/nodisplay line_count
  mkdir -p "$folder"
  make_png "$folder/sunset.png"
  local display_setting code
  # No display named at all, and one that nobody serves.
  for display_setting in "-u DISPLAY" "DISPLAY=:4711"; do
    # shellcheck disable=SC2086 # the setting is two words or one on purpose
    ( cd "$folder" && exec timeout "$wait_seconds" env -u WAYLAND_DISPLAY $display_setting HOME="$work/home" \
        "$program" ) >"$work/nodisplay.out" 2>"$work/nodisplay.err"
    code=$?
    [ "$code" -eq 1 ] || fail "$display_setting: exit code $code, expected 1"
    line_count=$(wc -l <"$work/nodisplay.err")
    if [ "$line_count" -ne 1 ] || ! grep -q "no display could be opened" "$work/nodisplay.err"; then
      fail "$display_setting: standard error was [$(cat "$work/nodisplay.err")], expected one line"
    fi
    only_files "$folder" sunset.png
  done
}

# cmake --install puts both programs, the desktop entry and the icon where a
# desktop finds them.
case_install() {
  local prefix=$work/prefix entry
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { fail "cmake --install failed: $(tail -3 "$work/install.log")"; return 1; }
  local file
  for file in bin/huestrip bin/huestrip-cli bin/huestrip-studio; do
    [ -x "$prefix/$file" ] || fail "$file is not installed as a program"
  done
  entry=$prefix/share/applications/huestrip.desktop
  [ -f "$entry" ] || { fail "no desktop entry in share/applications"; return 1; }
  desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop entry: $(cat "$work/validate.log")"
  grep -qx 'Exec=huestrip %F' "$entry" || fail "the entry's command is [$(grep '^Exec=' "$entry")], expected Exec=huestrip %F"
  grep -qx 'Icon=huestrip' "$entry" || fail "the entry names no icon huestrip"
  ! grep -q '^MimeType=' "$entry" || fail "the entry declares file types, which the program cannot open"
  local icon=$prefix/share/icons/hicolor/scalable/apps/huestrip.svg
  [ -f "$icon" ] || { fail "no icon in share/icons/hicolor/scalable/apps"; return 1; }
  /usr/bin/convert "$icon" "$work/icon.png" 2>"$work/icon.log" || fail "the icon does not render: $(cat "$work/icon.log")"
}

# ---------------------------------------------------------------- run

[ -x "$program" ] || { echo "no program $program: build first (is GTK 3 installed?)" >&2; exit 1; }
[ -x "$cli" ] || { echo "no program $cli: build first" >&2; exit 1; }
[ -x "$studio" ] || { echo "no program $studio: build first" >&2; exit 1; }
[ -x "$probe" ] || { echo "no program $probe: build with HUESTRIP_TESTS=ON" >&2; exit 1; }
ensure_tools
write_settings
start_display 1280x900x24
if [ "$screenshots" -eq 1 ]; then
  start_window_manager
  mkdir -p "$repo/docs"
fi

# A case that failed halfway leaves its dialog open; it must not meet the
# next case's keys.
end_case() {
  [ -n "$program_pid" ] || return 0
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=
}

run_cases desktop choose_picture cancel default_file comma_locale non_ascii_path report_reasons open_in_studio \
  arguments no_display install
