#!/usr/bin/env bash
# End-to-end tests of huestrip-studio in a real window: a virtual X display
# (Xvfb), clicks and keys from xdotool, and the window read back through its
# accessibility tree (AT-SPI, on a D-Bus session of the test's own).
#
# Usage: tests/platform/gtk/studio-tests.sh BUILD_DIR [--screenshots]
#   --screenshots  saves the studio's window as docs/studio.png (under a
#                  window manager, Openbox, so that it has its title bar)
# Every run leaves its screenshots in BUILD_DIR/studio-tests/ to be looked at.
#
# Installs Xvfb, xdotool, ImageMagick, the AT-SPI Python bindings and,
# for the screenshots, Openbox when they are missing (as root, with apt-get).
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
program=$build/bin/huestrip-studio
cli=$build/bin/huestrip-cli
probe=$repo/tests/platform/gtk/studio_probe.py
shots=$build/studio-tests
# Every wait ends as soon as what it waits for comes: a loaded machine only
# makes it longer, and a wait that gives up must not give up early.
readonly wait_seconds=60

# shellcheck source-path=SCRIPTDIR source=virtual-display.sh
source "$repo/tests/platform/gtk/virtual-display.sh"
# shellcheck source-path=SCRIPTDIR source=window-cases.sh
source "$repo/tests/platform/gtk/window-cases.sh"

ensure_tools() {
  local missing=()
  add_missing_display_tools "$screenshots"
  command -v dbus-run-session >/dev/null || missing+=(dbus)
  command -v dbus-send >/dev/null || missing+=(dbus-bin)
  [ -x /usr/libexec/at-spi-bus-launcher ] || missing+=(at-spi2-core)
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || missing+=(python3-gi gir1.2-atspi-2.0)
  install_missing "${missing[@]}"
}

# The accessibility tree needs a session bus; the tests bring their own.
if [ -z "${HUESTRIP_STUDIO_TESTS_BUS:-}" ]; then
  ensure_tools
  HUESTRIP_STUDIO_TESTS_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/huestrip-studio.XXXXXX")
: >"$work/failures"
program_pid=
bus_pid=

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  # The bus launcher never ends by itself: the wait below would wait forever.
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  stop_display
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The accessibility bus, started before any window and waited for: started
# on demand by the first program that asks, it may answer too late on a busy
# machine, and a GTK program that finds no bus gives up.
start_accessibility_bus() {
  # Its socket lies in the user's runtime folder (without one, in ~/.cache)
  # under a fixed name: a run of its own keeps other runs at the same time
  # from taking it over, and the probes from asking another run's bus.
  export XDG_RUNTIME_DIR=$work/runtime
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
  bus_pid=$!
  local deadline=$((SECONDS + wait_seconds))
  until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "the accessibility bus did not start: $(cat "$work/at-spi.log")" >&2; exit 1; }
    sleep 0.2
  done
}

# ---------------------------------------------------------------- helpers

# make_ramp FILE WIDTH HEIGHT: an RGB picture whose pixel (x, y) is red
# x * 255 / (WIDTH - 1), green 3y + 20 and blue 200 - 4y (for HEIGHT up to
# 45), so that every row has colours of its own and can be found on screen.
make_ramp() {
  make_picture "$1" 'width, height = int(arguments[0]), int(arguments[1])
rows = [[(x * 255 // (width - 1), 3 * y + 20, 200 - 4 * y) for x in range(width)] for y in range(height)]
open(path, "wb").write(png_files.png_bytes(width, height, rows, png_files.RGB))' "$2" "$3"
}

# make_large FILE SIDE: a SIDE x SIDE RGBA picture of 16 bits a channel and
# one repeated row: a file of a few megabytes that takes a while to decode.
make_large() {
  make_picture "$1" 'side = int(arguments[0])
row = b"\0" + bytes((x * 7) & 255 for x in range(side * 8))
packer = zlib.compressobj(1)
data = b"".join(packer.compress(row) for _ in range(side)) + packer.flush()
open(path, "wb").write(png_files.png_from_image_data(side, side, 16, png_files.RGBA, data))' "$2"
}

start_studio() {
  local folder=$1
  shift
  (
    cd "$folder" || exit 1
    unset WAYLAND_DISPLAY NO_AT_BRIDGE
    exec env DISPLAY="$display" GDK_BACKEND=x11 LC_ALL=C.UTF-8 HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
      XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache" GSETTINGS_BACKEND=keyfile \
      GTK_IM_MODULE=gtk-im-context-simple GTK_A11Y=atspi "$@" "$program" "${studio_arguments[@]}"
  ) >"$work/$current.out" 2>"$work/$current.err" &
  program_pid=$!
}

stop_studio() {
  [ -n "$program_pid" ] || return 0
  kill "$program_pid" 2>/dev/null
  wait "$program_pid" 2>/dev/null
  program_pid=
}

ask() { DISPLAY=$display /usr/bin/python3 "$probe" "$@"; }

# wait_for DESCRIPTION COMMAND...: until COMMAND succeeds.
wait_for() {
  local description=$1 deadline=$((SECONDS + wait_seconds))
  shift
  until "$@" >/dev/null 2>&1; do
    if ! kill -0 "$program_pid" 2>/dev/null; then
      fail "the studio ended while waiting for $description ($(tr '\n' ' ' <"$work/$current.err"))"
      return 1
    fi
    [ $SECONDS -lt $deadline ] || { shoot "$current-timeout"; fail "no $description within ${wait_seconds}s"; return 1; }
    sleep 0.2
  done
}

# within SECONDS COMMAND...: whether COMMAND succeeds within that time.
within() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

title_is() { [ "$(ask title)" = "$1" ]; }
text_has() { ask text "$1" | grep -qF -- "$2"; }

window_id() { DISPLAY=$display xdotool search --onlyvisible --name 'huestrip-studio' 2>/dev/null | head -n1; }

focus_studio() {
  local id
  id=$(window_id) || true
  [ -n "$id" ] || { fail "no studio window to focus"; return 1; }
  DISPLAY=$display xdotool windowfocus --sync "$id" || fail "could not focus the studio"
}

typed() { DISPLAY=$display xdotool type --delay 20 -- "$1"; }

shoot() {
  mkdir -p "$shots"
  DISPLAY=$display /usr/bin/import -window root "$shots/$1.png" 2>/dev/null
}

# click_colour RED GREEN BLUE: clicks the middle of the pixels of that
# colour on the screen, once the window has painted them.
click_colour() {
  local at deadline=$((SECONDS + wait_seconds))
  until DISPLAY=$display /usr/bin/import -window root -depth 8 "rgb:$work/screen.rgb" 2>/dev/null &&
    at=$(ask find "$1" "$2" "$3" "$work/screen.rgb" 1280 900); do
    [ $SECONDS -lt $deadline ] || { fail "colour $1,$2,$3 is nowhere on the screen"; return 1; }
    sleep 0.5
  done
  # shellcheck disable=SC2086 # two numbers
  DISPLAY=$display xdotool mousemove --sync $at click 1
}

same_files() {
  local folder=$1 reference=$2 base=$3 file
  for file in "$base.inc" "${base}_cm.inc" "POV_$base.pov"; do
    [ -f "$folder/$file" ] || { fail "the studio wrote no $file"; continue; }
    cmp -s "$folder/$file" "$reference/$file" ||
      { fail "$file differs from huestrip-cli's"; diff "$reference/$file" "$folder/$file" | head -10 >&2; }
  done
}

# focus_window TITLE: waits for the studio's window of that title (a
# dialog) to show, and gives it the keyboard.
focus_window() {
  local deadline=$((SECONDS + wait_seconds)) id=
  until id=$(DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$id" ]; do
    [ $SECONDS -lt $deadline ] || { shoot "$current-no-$1"; fail "no window \"$1\" within ${wait_seconds}s"; return 1; }
    sleep 0.2
  done
  DISPLAY=$display xdotool windowfocus --sync "$id" || { fail "could not focus the window \"$1\""; return 1; }
}

# open_typed PATH: Ctrl+O, and the path typed into the open dialog's
# location. The keys go to the dialog only once it shows and has the
# keyboard; after that they are taken in order.
open_typed() {
  focus_studio || return 1
  keys ctrl+o
  focus_window "Open a picture" || return 1
  keys ctrl+l
  typed "$1"
  sleep 0.3
  keys Return
}

# replace_answer KEY: Ctrl+S, then KEY in the question whether to replace.
replace_answer() {
  focus_studio || return 1
  keys ctrl+s
  focus_window "Replace files" || return 1
  shoot "$current-question-$1"
  keys "$1"
  wait_for "the question to close" no_window "Replace files"
}

no_window() { ! DISPLAY=$display xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; }

# ---------------------------------------------------------------- cases

# A click on row 30 moves the line there; the Line choice switches to
# columns; a typed tolerance fits the map, and a name is typed; Ctrl+S writes what huestrip-cli
# writes with the same options, and Copy puts the file's color_map on the
# clipboard. Then a damaged picture chosen with Ctrl+O
# says why, writes nothing, and the open picture stays.
case_click_column_tolerance_export() {
  local folder=$work/home/ramp
  mkdir -p "$folder"
  make_ramp "$folder/ramp.png" 300 40
  printf '\x89PNG\r\n\x1a\n and then nothing a decoder can use' >"$folder/broken.png"
  studio_arguments=(ramp.png)
  start_studio "$folder"
  wait_for "the picture with row 1" title_is "ramp.png, row 1 – huestrip-studio" || return 1
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  # Row 30: green 110, blue 80.
  click_colour 0 110 80 || return 1
  wait_for "row 30 after the click" title_is "ramp.png, row 30 – huestrip-studio" || return 1
  [ "$(ask value 'line index')" = "30.0" ] || fail "the index reads $(ask value 'line index'), expected 30"
  shoot "$current-row30"

  focus_studio || return 1
  keys alt+l
  sleep 0.2
  keys Down
  wait_for "column 30" title_is "ramp.png, column 30 – huestrip-studio" || return 1
  keys alt+t
  sleep 0.2
  keys alt+r
  sleep 0.2
  keys Tab ctrl+a
  typed "2.5"
  keys Tab
  wait_for "the tolerance of 2.5" sh -c "[ \"\$(DISPLAY=$display /usr/bin/python3 '$probe' value 'tolerance value')\" = 2.5 ]" ||
    return 1
  wait_for "the fitted strips" text_has status "largest deviation" || return 1
  keys alt+n
  typed "Dusk_2"
  keys Tab
  wait_for "the name" sh -c "DISPLAY=$display /usr/bin/python3 '$probe' text 'declared name' | grep -qx Dusk_2" || return 1
  shoot "$current-column30"
  local picture_before
  picture_before=$(ask extents picture)
  keys ctrl+s
  wait_for "the report" text_has report "POV_ramp.pov created" || return 1
  # The report has its room already: nothing moves when it comes.
  [ "$(ask extents picture)" = "$picture_before" ] ||
    fail "the picture moved when the report came: $picture_before, then $(ask extents picture)"
  text_has report "folder    :  $folder/" || fail "the report names no folder: $(ask text report)"

  local reference=$work/reference
  mkdir -p "$reference"
  cp "$folder/ramp.png" "$reference/"
  LC_ALL=C.UTF-8 "$cli" --srgb --column 30 --tolerance 2.5 --entries 256 --name Dusk_2 "$reference/ramp.png" >/dev/null 2>&1 ||
    fail "huestrip-cli could not export the reference"
  # The scene names its colour map by the full path; the reference's lies
  # elsewhere.
  sed -i "s|$reference/|$folder/|" "$reference/POV_ramp.pov"
  same_files "$folder" "$reference" ramp

  # Copy: the colour map as the file has it, from "color_map {" to "}".
  keys ctrl+shift+c
  wait_for "the note of the copy" text_has message "on the clipboard" || return 1
  ask clipboard >"$work/clipboard.txt" || fail "nothing on the clipboard"
  sed -n '/^color_map {/,/^}/p' "$folder/ramp_cm.inc" | tr -d '\r' >"$work/map.txt"
  [ -s "$work/map.txt" ] && cmp -s "$work/clipboard.txt" "$work/map.txt" ||
    { fail "the clipboard does not hold the file's color_map"; diff "$work/map.txt" "$work/clipboard.txt" | head -5 >&2; }

  # Exporting again asks once before replacing: Escape leaves the files,
  # Return replaces them (a replaced file is a new one, renamed into place).
  local inode
  inode=$(stat -c %i "$folder/ramp_cm.inc")
  replace_answer Escape || return 1
  [ "$(stat -c %i "$folder/ramp_cm.inc")" = "$inode" ] || fail "the files were replaced although the answer was no"
  replace_answer Return || return 1
  wait_for "the replaced files" sh -c "[ \"\$(stat -c %i '$folder/ramp_cm.inc')\" != $inode ]" || return 1
  same_files "$folder" "$reference" ramp

  # Ctrl+O: the damaged picture.
  open_typed "$folder/broken.png" || return 1
  wait_for "the reason" text_has message "broken.png could not be read: damaged picture data" || return 1
  shoot "$current-damaged"
  title_is "ramp.png, column 30 – huestrip-studio" || fail "the open picture did not stay: $(ask title)"
  [ ! -e "$folder/broken.inc" ] && [ ! -e "$folder/broken_cm.inc" ] && [ ! -e "$folder/POV_broken.pov" ] ||
    fail "files were written for the damaged picture"
  stop_studio
}

# A picture with a colour profile of its own fits at once with the profile
# applied; the straight line, offered as the middle row, is drawn anew by
# pressing, dragging and releasing on the picture, and the pixel under the
# pointer is shown; a tolerance typed with a decimal comma is 2.5, and the
# export is huestrip-cli's with the same options; text that is no number
# leaves the tolerance in force and the status says why.
case_profile_line_comma() {
  local folder=$work/home/profiled
  mkdir -p "$folder"
  make_picture "$folder/profiled.png" 'profile = png_files.rgb_profile("Wide test RGB", (0.6097, 0.3111, 0.0195),
    (0.2053, 0.6257, 0.0609), (0.1492, 0.0632, 0.7446), 2.2)
rows = [[(x * 3, 200 - y * 4, 60 + x) for x in range(80)] for y in range(40)]
open(path, "wb").write(png_files.png_bytes(80, 40, rows, png_files.RGB, profile=profile))'
  studio_arguments=(profiled.png)
  start_studio "$folder"
  wait_for "the picture" title_is "profiled.png, row 1 – huestrip-studio" || return 1
  wait_for "the fit with the profile applied" text_has status "its colour profile (Wide test RGB) is applied" || return 1
  focus_studio || return 1
  keys alt+l
  sleep 0.2
  keys Down Down
  wait_for "the middle row's straight line" title_is "profiled.png, line 0,20,79,20 – huestrip-studio" || return 1
  local x y width height cx cy
  read -r x y width height <<<"$(ask extents picture)"
  cx=$((x + width / 2)) cy=$((y + height / 2))
  DISPLAY=$display xdotool mousemove --sync $((cx - 60)) $((cy - 30)) mousedown 1 mousemove --sync $((cx - 20)) $((cy - 10)) \
    mousemove --sync $((cx + 80)) $((cy + 40)) mouseup 1
  wait_for "a line drawn" sh -c "DISPLAY=$display /usr/bin/python3 '$probe' title | grep -v ' 0,20,79,20 ' | grep -q 'line '" ||
    return 1
  local drawn ends x0 y0 x1 y1
  drawn=$(ask title)
  ends=${drawn#profiled.png, line }
  ends=${ends%% *}
  IFS=, read -r x0 y0 x1 y1 <<<"$ends"
  ((x0 < x1 && y0 < y1)) || fail "a drag from upper left to lower right drew $drawn"
  [ "$(ask text 'line ends')" = "$ends" ] || fail "the ends' field reads $(ask text 'line ends'), not the line drawn $ends"
  DISPLAY=$display xdotool mousemove --sync "$cx" "$cy"
  wait_for "the pixel under the pointer" text_has pointer "pixel " || return 1
  shoot "$current-line"

  focus_studio || return 1
  keys alt+t
  sleep 0.2
  keys alt+r
  sleep 0.2
  keys Tab ctrl+a
  typed "2,5"
  keys Tab
  wait_for "the tolerance of 2,5" sh -c "[ \"\$(DISPLAY=$display /usr/bin/python3 '$probe' value 'tolerance value')\" = 2.5 ]" ||
    return 1
  wait_for "the fitted strips" text_has status "largest deviation" || return 1
  sleep 0.5
  keys ctrl+s
  wait_for "the report" text_has report "POV_profiled.pov created" || return 1
  local reference=$work/reference-profiled
  mkdir -p "$reference"
  cp "$folder/profiled.png" "$reference/"
  LC_ALL=C.UTF-8 "$cli" --srgb --icc --line "$ends" --tolerance 2.5 --entries 256 "$reference/profiled.png" >/dev/null 2>&1 ||
    fail "huestrip-cli could not export the reference"
  sed -i "s|$reference/|$folder/|" "$reference/POV_profiled.pov"
  same_files "$folder" "$reference" profiled

  local field
  read -r x y width height <<<"$(ask extents 'tolerance value')"
  DISPLAY=$display xdotool mousemove --sync $((x + 10)) $((y + height / 2)) click 1
  keys ctrl+a
  typed "abc"
  keys Tab
  wait_for "the reason the tolerance cannot be read" text_has status 'Tolerance: "abc" is not a number' || return 1
  [ "$(ask value 'tolerance value')" = 2.5 ] || fail "the tolerance in force became $(ask value 'tolerance value')"
  field=$(ask text 'tolerance value')
  [ "$field" = abc ] || fail "the unreadable tolerance was replaced by $field"
  shoot "$current-unreadable"
  stop_studio
}

# "For" picks Blender from its list with a click and the arrow keys: the
# status names Blender's limit, Ctrl+S writes the script huestrip-cli
# --format blender writes with the same options, and Copy puts that script
# on the clipboard. The settings of the cases before are put back after.
case_for_blender() {
  local folder=$work/home/for settings=$work/config/huestrip/studio.conf
  mkdir -p "$folder"
  [ ! -e "$settings" ] || cp "$settings" "$work/settings-before-for"
  make_ramp "$folder/ramp.png" 300 40
  studio_arguments=(ramp.png)
  start_studio "$folder"
  wait_for "the picture with row 1" title_is "ramp.png, row 1 – huestrip-studio" || return 1
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  local x y width height
  read -r x y width height <<<"$(ask extents 'for program')"
  [ -n "$height" ] || { fail "no For choice in the window"; return 1; }
  DISPLAY=$display xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
  wait_for "the list of programs" ask anywhere Blender || return 1
  shoot "$current-list"
  # POV-Ray 3.8, SVG, CSS, GIMP, then Blender.
  keys Down Down Down Down Down Return
  wait_for "Blender's limit in the status" text_has status "Blender takes at most 32 elements" || return 1
  # At most Blender's 32: fewer where they come as close to the pixels.
  local status kept
  status=$(ask text status)
  kept=$(grep -o '[0-9][0-9]* of 300 entries' <<<"$status" | head -n 1 | cut -d ' ' -f 1)
  [ -n "$kept" ] && [ "$kept" -le 32 ] || fail "the status gives no count of at most 32 of 300 entries: $status"
  shoot "$current-blender"
  focus_studio || return 1
  keys ctrl+s
  wait_for "the report" text_has report "ramp_blender.py created" || return 1
  [ ! -e "$folder/ramp_cm.inc" ] || fail "the export for Blender wrote POV-Ray's files too"
  local reference=$work/reference-for
  mkdir -p "$reference"
  cp "$folder/ramp.png" "$reference/"
  LC_ALL=C.UTF-8 "$cli" --format blender --srgb --icc "$reference/ramp.png" >/dev/null 2>&1 ||
    fail "huestrip-cli --format blender could not export the reference"
  cmp -s "$folder/ramp_blender.py" "$reference/ramp_blender.py" ||
    { fail "ramp_blender.py differs from huestrip-cli's"; diff "$reference/ramp_blender.py" "$folder/ramp_blender.py" | head -10 >&2; }
  keys ctrl+shift+c
  wait_for "the note of the copy" text_has message "Blender file is on the clipboard" || return 1
  ask clipboard >"$work/clipboard-for.txt" || fail "nothing on the clipboard"
  tr -d '\r' <"$folder/ramp_blender.py" >"$work/script.txt"
  cmp -s "$work/clipboard-for.txt" "$work/script.txt" ||
    { fail "the clipboard does not hold the Blender script"; diff "$work/script.txt" "$work/clipboard-for.txt" | head -5 >&2; }
  stop_studio
  rm -f "$settings"
  [ ! -e "$work/settings-before-for" ] || mv "$work/settings-before-for" "$settings"
}

# The Alpha list offers the words of --alpha after "none": the last of them
# chosen from the list, Ctrl+S writes what huestrip-cli writes with it.
case_alpha_choice() {
  local folder=$work/home/alpha settings=$work/config/huestrip/studio.conf
  mkdir -p "$folder"
  # A fresh start's choices, which the reference's options are; the earlier
  # cases' come back afterwards.
  [ ! -e "$settings" ] || mv "$settings" "$work/settings-before-alpha"
  make_picture "$folder/veil.png" 'width, height = 200, 20
rows = [[(x, 150, 255 - x, (x * 5 + y) & 255) for x in range(width)] for y in range(height)]
open(path, "wb").write(png_files.png_bytes(width, height, rows, png_files.RGBA))'
  studio_arguments=(veil.png)
  start_studio "$folder"
  wait_for "the picture with row 1" title_is "veil.png, row 1 – huestrip-studio" || return 1
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  local x y width height words
  read -r x y width height <<<"$(ask extents 'alpha choice')"
  [ -n "$height" ] || { fail "no Alpha choice in the window"; return 1; }
  DISPLAY=$display xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click 1
  wait_for "the list of alpha outputs" ask anywhere filter || return 1
  words=$(ask anywhere none && ask anywhere transmit && echo listed)
  [ "$words" = listed ] || fail "the Alpha list does not offer none, transmit and filter"
  shoot "$current-list"
  keys Down Down Return
  focus_studio || return 1
  keys ctrl+s
  wait_for "the report" text_has report "POV_veil.pov created" || return 1
  grep -q 'rgbf\|srgbf' "$folder/veil_cm.inc" || fail "the map written with filter has no rgbf colours"
  local reference=$work/reference-alpha
  mkdir -p "$reference"
  cp "$folder/veil.png" "$reference/"
  LC_ALL=C.UTF-8 "$cli" --alpha filter --srgb --icc "$reference/veil.png" >/dev/null 2>&1 ||
    fail "huestrip-cli --alpha filter could not export the reference"
  sed -i "s|$reference/|$folder/|" "$reference/POV_veil.pov"
  same_files "$folder" "$reference" veil
  stop_studio
  rm -f "$settings"
  [ ! -e "$work/settings-before-alpha" ] || mv "$work/settings-before-alpha" "$settings"
}

# A picture dropped on the empty window opens: the drag starts in a little
# window of GTK's own that offers the file as a URI, as a file manager does.
case_drop() {
  local folder=$work/home/drop
  mkdir -p "$folder"
  make_ramp "$folder/dropped.png" 300 40
  start_studio "$folder"
  wait_for "the empty window" title_is "huestrip-studio" || return 1
  cat >"$work/drag_source.py" <<'EOF'
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk
uri = GLib.filename_to_uri(sys.argv[1], None)
window = Gtk.Window(title="huestrip drag source")
window.set_default_size(160, 120)
window.move(1100, 700)
button = Gtk.Button(label="drag me")
window.add(button)
button.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
button.drag_source_add_uri_targets()
button.connect("drag-data-get", lambda widget, context, selection, info, time: selection.set_uris([uri]))
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
EOF
  DISPLAY=$display NO_AT_BRIDGE=1 GDK_BACKEND=x11 /usr/bin/python3 "$work/drag_source.py" "$folder/dropped.png" \
    >"$work/drag.log" 2>&1 &
  local source_pid=$! target
  local deadline=$((SECONDS + wait_seconds))
  until DISPLAY=$display xdotool search --onlyvisible --name '^huestrip drag source$' >/dev/null 2>&1; do
    if [ $SECONDS -ge $deadline ]; then
      fail "the drag source did not appear: $(cat "$work/drag.log")"
      kill "$source_pid" 2>/dev/null
      return 1
    fi
    sleep 0.2
  done
  target=$(ask extents picture | awk '{ print int($1 + $3 / 2), int($2 + $4 / 2) }')
  # The drag is timed by the pauses between its moves, which a loaded
  # machine may stretch beyond what GTK takes for a drag: it is tried again
  # when no picture came.
  local _
  for _ in 1 2 3; do
    # shellcheck disable=SC2086 # two numbers
    DISPLAY=$display xdotool mousemove --sync 1180 760 mousedown 1 sleep 0.3 mousemove --sync 1100 720 sleep 0.2 \
      mousemove --sync $target sleep 0.3 mousemove_relative --sync 5 5 sleep 0.3 mouseup 1
    within 10 title_is "dropped.png, row 1 – huestrip-studio" && break
  done
  wait_for "the dropped picture" title_is "dropped.png, row 1 – huestrip-studio"
  kill "$source_pid" 2>/dev/null
  wait "$source_pid" 2>/dev/null
  stop_studio
}

# A start with a damaged picture: an empty window that says why.
case_damaged_at_start() {
  local folder=$work/home/damaged
  mkdir -p "$folder"
  head -c 40 "$repo/examples/sunset.png" >"$folder/cut.png"
  studio_arguments=(cut.png)
  start_studio "$folder"
  wait_for "the reason" text_has message "cut.png could not be read: damaged picture data" || return 1
  title_is "huestrip-studio" || fail "the title is $(ask title)"
  local files
  files=$(ls "$folder")
  [ "$files" = "cut.png" ] || fail "the folder holds $files"
  stop_studio
}

# A TIFF picture opens from the command line; the open dialog lists it, a
# WebP picture and a PNG one under "Pictures", but not a text file; the WebP
# picture chosen there opens.
case_tiff_and_webp() {
  local folder=$work/home/formats
  mkdir -p "$folder"
  make_ramp "$folder/ramp.png" 300 40
  convert "$folder/ramp.png" -compress lzw "$folder/ramp.tif"
  cwebp -quiet -lossless "$folder/ramp.png" -o "$folder/ramp.webp"
  echo "no picture" >"$folder/notes.txt"
  studio_arguments=("$folder/ramp.tif")
  start_studio "$folder"
  wait_for "the TIFF picture" title_is "ramp.tif, row 1 – huestrip-studio" || return 1
  focus_studio || return 1
  keys ctrl+o
  focus_window "Open a picture" || return 1
  wait_for "the dialog's list of pictures" ask anywhere ramp.webp || return 1
  shoot "$current-dialog"
  ask anywhere ramp.png >/dev/null || fail "the dialog does not list ramp.png"
  ask anywhere ramp.tif >/dev/null || fail "the dialog does not list ramp.tif"
  ask anywhere notes.txt >/dev/null && fail "the dialog lists notes.txt among the pictures"
  keys ctrl+l
  typed "$folder/ramp.webp"
  sleep 0.3
  keys Return
  wait_for "the WebP picture" title_is "ramp.webp, row 1 – huestrip-studio" || return 1
  shoot "$current-webp"
  stop_studio
}

# A FIFO, or a link to /dev/zero, where the settings file belongs: the
# window comes at once, and standard error says the file was ignored.
# The settings the cases before left are put back for the cases after.
case_settings_not_a_file() {
  local folder=$work/home/settings settings=$work/config/huestrip/studio.conf kind result=0
  mkdir -p "$folder" "$work/config/huestrip"
  [ ! -e "$settings" ] || mv "$settings" "$work/settings-kept"
  for kind in fifo zero; do
    rm -f "$settings"
    if [ "$kind" = fifo ]; then mkfifo "$settings"; else ln -s /dev/zero "$settings"; fi
    start_studio "$folder"
    wait_for "the window with a $kind for its settings" title_is "huestrip-studio" || { result=1; break; }
    grep -qF "the settings file $settings is ignored: not a regular file" "$work/$current.err" ||
      fail "$kind: standard error was: $(cat "$work/$current.err")"
    stop_studio
  done
  stop_studio
  rm -f "$settings"
  [ ! -e "$work/settings-kept" ] || mv "$work/settings-kept" "$settings"
  return $result
}

# places_of NAME...: where each named control stands on the screen, one
# "x y width height" after the other.
places_of() {
  local name
  for name in "$@"; do printf '%s; ' "$(ask extents "$name")"; done
}

# A large picture shows its progress after half a second; Cancel gives up,
# and the picture open before stays, also once the decode would have ended.
# The progress row takes a place of its own: the picture, the output folder
# and the name stand where they stood while it shows and once it has gone.
case_cancel_slow_load() {
  local folder=$work/home/large
  mkdir -p "$folder"
  make_ramp "$folder/small.png" 300 40
  make_large "$folder/large.png" 16000
  studio_arguments=(small.png)
  start_studio "$folder"
  wait_for "the small picture" title_is "small.png, row 1 – huestrip-studio" || return 1
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  local steady=(picture 'output folder' 'declared name') before during after
  sleep 0.5
  before=$(places_of "${steady[@]}")
  shoot "$current-before"
  open_typed "$folder/large.png" || return 1
  wait_for "the progress bar" ask showing "Cancel" || return 1
  during=$(places_of "${steady[@]}")
  shoot "$current-progress"
  [ "$during" = "$before" ] || fail "the controls moved when the progress came: $before, then $during"
  focus_studio || return 1
  keys alt+c
  wait_for "the cancellation" text_has message "Opening large.png was cancelled" || return 1
  ask showing Cancel >/dev/null && fail "the progress bar stayed"
  sleep 0.5
  after=$(places_of "${steady[@]}")
  shoot "$current-after"
  [ "$after" = "$before" ] || fail "the controls moved when the progress went: $before, then $after"
  sleep 6
  title_is "small.png, row 1 – huestrip-studio" || fail "after the cancel the window shows $(ask title)"
  stop_studio
}

# The window for the README: a picture of a sunset made on the spot, its
# row 20 fitted at a tolerance of 3.
case_screenshot() {
  local folder=$work/home/shot
  mkdir -p "$folder"
  make_picture "$folder/dusk-sky.png" 'import math
width, height = 640, 160
rows = []
for y in range(height):
    row = []
    for x in range(width):
        t = x / (width - 1)
        glow = math.exp(-((x - 420) ** 2 + (y - 150) ** 2) / 9000)
        r = 25 + 200 * t ** 1.5 + 30 * glow
        g = 20 + 90 * t ** 2 + 80 * glow + 10 * math.sin(y / 9)
        b = 90 - 40 * t + 60 * (1 - y / height)
        row.append(tuple(max(0, min(255, int(v))) for v in (r, g, b)))
    rows.append(row)
open(path, "wb").write(png_files.png_bytes(width, height, rows, png_files.RGB))'
  touch -d "2026-06-11 09:30" "$folder/dusk-sky.png"
  studio_arguments=(dusk-sky.png)
  start_studio "$folder"
  wait_for "the picture" title_is "dusk-sky.png, row 1 – huestrip-studio" || return 1
  focus_studio || return 1
  keys alt+i ctrl+a
  typed "100"
  keys Tab alt+r Tab ctrl+a
  typed "3"
  keys Tab
  wait_for "the fitted strips" text_has status "of 640 entries" || return 1
  sleep 0.5
  local id
  id=$(window_id)
  mkdir -p "$shots"
  DISPLAY=$display /usr/bin/import -frame -window "$id" "$shots/studio.png" || fail "no screenshot of the window"
  if [ "$screenshots" -eq 1 ]; then
    cp "$shots/studio.png" "$repo/docs/studio.png" || fail "could not save docs/studio.png"
  fi
  stop_studio
}

# settled_width WINDOW: the window's width once it has stayed the same for
# a second.
settled_width() {
  local width before='' deadline=$((SECONDS + wait_seconds))
  while :; do
    sleep 1
    width=$(DISPLAY=$display xdotool getwindowgeometry "$1" | awk '/Geometry:/ { split($2, size, "x"); print size[1] }')
    [ "$width" != "$before" ] && [ $SECONDS -lt $deadline ] || break
    before=$width
  done
  echo "$width"
}

# bottom_of NAME / top_of NAME: where the control named NAME ends and
# begins on the screen, in the window's own pixels.
bottom_of() { ask extents "$1" | awk '{ print $2 + $4 }'; }
top_of() { ask extents "$1" | awk '{ print $2 }'; }

# use_display GEOMETRY: the tests go on on a new screen of that size, under
# the window manager when the screenshots' run has one.
use_display() {
  stop_display
  start_display "$1"
  [ "$screenshots" -eq 0 ] || start_window_manager
}

# A screen 700 pixels high at twice the scale is lower than the choices: the
# window still fits on it, its status line on the screen, and the choices
# scroll, as far as the name at their foot when the keyboard goes there. At
# the usual size and scale, every choice shows without scrolling.
case_small_screen() {
  local folder=$work/home/small
  mkdir -p "$folder"
  make_ramp "$folder/ramp.png" 300 40
  studio_arguments=(ramp.png)
  start_studio "$folder"
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  [ "$(bottom_of 'declared name')" -le "$(bottom_of choices)" ] ||
    fail "at the usual size the name ($(ask extents 'declared name')) lies below the choices' foot ($(ask extents choices))"
  shoot "$current-usual"
  stop_studio

  use_display 2800x1400x24
  start_studio "$folder" GDK_SCALE=2
  wait_for "the strips at twice the scale" text_has status "POV-Ray 3.7 accepts this map" || return 1
  sleep 0.5
  shoot "$current-scale2"
  # GDK counts the screen in pixels of the scale: 1400 x 700.
  [ "$(top_of status)" -ge 0 ] && [ "$(bottom_of status)" -le 700 ] ||
    fail "the status line ($(ask extents status)) is not on the screen, 700 high"
  # A control scrolled wholly out of sight has no place on the screen.
  local name_x
  read -r name_x _ <<<"$(ask extents 'declared name')"
  [ "$name_x" = -2147483648 ] || [ "$(bottom_of 'declared name')" -gt "$(bottom_of choices)" ] ||
    fail "the name shows whole without scrolling ($(ask extents 'declared name')): the screen is not too low for the test"
  focus_studio || return 1
  keys alt+n
  typed "Low_1"
  wait_for "the name typed" sh -c "DISPLAY=$display /usr/bin/python3 '$probe' text 'declared name' | grep -qx Low_1" || return 1
  sleep 0.5
  shoot "$current-scale2-name"
  [ "$(bottom_of 'declared name')" -le "$(bottom_of choices)" ] ||
    fail "the name ($(ask extents 'declared name')) was not scrolled into view above the choices' foot ($(ask extents choices))"
  # Made as small as it goes, the window at twice the scale still fits a
  # screen 1366 pixels wide.
  local window least
  window=$(window_id)
  DISPLAY=$display xdotool windowsize "$window" 200 200
  least=$(settled_width "$window")
  shoot "$current-scale2-least"
  [ -n "$least" ] && [ "$least" -le 1366 ] || fail "at twice the scale the window is at least $least pixels wide, wider than 1366"
  stop_studio
  use_display 1280x900x24
}

# On a screen too low for the choices they scroll, and the wheel over a spin
# button that does not have the focus scrolls them on: the button's value
# stays. With the focus in it, the wheel does change the value, which shows
# that the wheel's clicks reach the button at all.
case_wheel_over_spin() {
  local folder=$work/home/wheel
  mkdir -p "$folder"
  make_ramp "$folder/ramp.png" 300 40
  use_display 1280x560x24
  studio_arguments=(ramp.png)
  start_studio "$folder"
  wait_for "the strips" text_has status "POV-Ray 3.7 accepts this map" || return 1
  focus_studio || return 1
  local x y width height top_before value_before
  read -r x y width height <<<"$(ask extents 'most entries')"
  # A control scrolled wholly out of sight has no place on the screen.
  local name_x
  read -r name_x _ <<<"$(ask extents 'declared name')"
  [ "$name_x" = -2147483648 ] || [ "$(bottom_of 'declared name')" -gt "$(bottom_of choices)" ] ||
    fail "the name shows whole without scrolling ($(ask extents 'declared name')): the screen is not too low for the test"
  [ "$x" != -2147483648 ] || { fail "the spin button of the entries is out of sight before any scrolling"; return 1; }
  top_before=$y
  value_before=$(ask value 'most entries')
  DISPLAY=$display xdotool mousemove --sync $((x + width / 2)) $((y + height / 2)) click --repeat 3 --delay 100 5
  # Input is taken in order: once the pointer over the picture shows its
  # pixel, the wheel's clicks before it have been taken too.
  pointer_over_picture || return 1
  [ "$(ask value 'most entries')" = "$value_before" ] ||
    fail "the wheel over the spin button changed its value from $value_before to $(ask value 'most entries')"
  [ "$(top_of 'most entries')" -lt "$top_before" ] ||
    fail "the wheel over the spin button did not scroll the choices: it stands at $(ask extents 'most entries'), before at y $top_before"
  shoot "$current-scrolled"
  read -r x y width height <<<"$(ask extents 'most entries')"
  DISPLAY=$display xdotool mousemove --sync $((x + 10)) $((y + height / 2)) click 1 sleep 0.3 click 4
  wait_for "the wheel's change of the focused spin button" \
    sh -c "[ \"\$(DISPLAY=$display /usr/bin/python3 '$probe' value 'most entries')\" != '$value_before' ]" || return 1
  stop_studio
  use_display 1280x900x24
}

# pointer_over_picture: the pointer to the picture's middle, until the
# window shows the pixel under it.
pointer_over_picture() {
  local x y width height
  read -r x y width height <<<"$(ask extents picture)"
  DISPLAY=$display xdotool mousemove --sync $((x + width / 2)) $((y + height / 2 - 1)) mousemove --sync $((x + width / 2)) $((y + height / 2))
  wait_for "the pixel under the pointer" text_has pointer "pixel "
}

# cmake --install puts the studio, its desktop entry (which offers it for
# the pictures it reads) and its man page where a desktop finds them.
case_install() {
  local prefix=$work/prefix entry
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { fail "cmake --install failed: $(tail -3 "$work/install.log")"; return 1; }
  [ -x "$prefix/bin/huestrip-studio" ] || fail "bin/huestrip-studio is not installed as a program"
  entry=$prefix/share/applications/huestrip-studio.desktop
  [ -f "$entry" ] || { fail "no desktop entry huestrip-studio.desktop"; return 1; }
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop entry: $(cat "$work/validate.log")"
  fi
  grep -qx 'Exec=huestrip-studio %f' "$entry" || fail "the entry's command is [$(grep '^Exec=' "$entry")]"
  local type
  for type in image/png image/jpeg image/bmp image/tiff image/webp image/vnd.microsoft.icon; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "the entry does not offer the studio for $type"
  done
  if command -v gzip >/dev/null; then
    [ -f "$prefix/share/man/man1/huestrip-studio.1.gz" ] || fail "no man page huestrip-studio(1)"
  fi
}

# ---------------------------------------------------------------- run

[ -x "$program" ] || { echo "no program $program: build first (is GTK 3 installed?)" >&2; exit 1; }
[ -x "$cli" ] || { echo "no program $cli: build first" >&2; exit 1; }
write_settings
start_display 1280x900x24
start_accessibility_bus
[ "$screenshots" -eq 0 ] || start_window_manager

# A case ends with the studio closed and no arguments left for the next.
end_case() {
  stop_studio
  studio_arguments=()
}

studio_arguments=()
cases=(click_column_tolerance_export profile_line_comma for_blender alpha_choice drop damaged_at_start tiff_and_webp
  settings_not_a_file cancel_slow_load screenshot small_screen wheel_over_spin install)
# HUESTRIP_STUDIO_CASES="drop install" runs only those, to look into them.
[ -z "${HUESTRIP_STUDIO_CASES:-}" ] || read -r -a cases <<<"$HUESTRIP_STUDIO_CASES"
run_cases studio "${cases[@]}"
result=$?
echo "screenshots in $shots"
[ "$result" -eq 0 ]
