#!/usr/bin/env bash
# The real GTK studio window, release build, under a virtual X display.
#
# Usage: bench/studio-window.sh [RUNS] [SIDE | PICTURE...]
#          opening a SIDE x SIDE RGBA PNG (default 3 runs, 8192), or each
#          PICTURE named: the time from the start until the strips of the
#          first line are painted, and until the picture itself is drawn
#          (the strips come first, while the rest of it loads), and the
#          window's peak memory, beside huestrip-cli on the same picture;
#          then a step of the line with the arrow key, to its final strips
#        bench/studio-window.sh steps [RUNS [[KIND:]WIDTHxHEIGHT...]]
#          line steps and changes of choice on photos of 32, 48, 64 and 96
#          megapixels, baseline JPEGs unless KIND says "progressive", "webp",
#          "rgba", "cutout" or "opaque" (see photo below; default 3 steps of
#          each kind): the time from the key
#          until the new strips are painted, the first ones while the line
#          moves and the final ones, the strips painted while the mouse drags
#          the line for two seconds, and the window's peak memory; and for
#          each step where its time went: the jobs it started, the time
#          until the window had the key (xdotool and the X server), from
#          there until the first job was asked for, the jobs' time on the
#          worker, and from the last one's end until the strips were painted
#        bench/studio-window.sh --windows [RUNS] [SIDE] [rgba|rgb]
#          the opening for the Win32 window under Wine
#          (bench/studio-window-wine.sh)
#
# The window notes every set of strips it paints, with the time, in the file
# HUESTRIP_STUDIO_TRACE names; the figures come from there, not from polling
# the window. The photos are made from a photo of mate-backgrounds, enlarged,
# when it is installed (with netpbm and libjpeg-turbo's tools), and from
# made gradients otherwise.
set -euo pipefail
if [ "${1:-}" = --windows ]; then
  shift
  exec "$(dirname "$0")/studio-window-wine.sh" "$@"
fi
[ -z "${HUESTRIP_BENCH_BUS:-}" ] && HUESTRIP_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
build=build/release
mode=opening
if [ "${1:-}" = steps ]; then
  mode=steps
  shift
fi
runs=${1:-3}
side=${2:-8192}
sizes=("${@:2}")
[ ${#sizes[@]} -gt 0 ] || sizes=(7552x4248 9248x5200 9232x6920 12000x8000)
work=$(mktemp -d)
readonly wait_seconds=60
# shellcheck source=../tests/platform/gtk/virtual-display.sh
source tests/platform/gtk/virtual-display.sh
bus_pid=
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  stop_display
  # HUESTRIP_BENCH_KEEP_TRACE=FILE keeps the window's last trace there.
  [ -n "${HUESTRIP_BENCH_KEEP_TRACE:-}" ] && [ -f "$work/trace" ] && cp "$work/trace" "$HUESTRIP_BENCH_KEEP_TRACE"
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli huestrip-studio -j"$huestrip_jobs" >/dev/null
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" --target make_picture -j"$huestrip_jobs" >/dev/null
pictures=$build/pictures
mkdir -p "$pictures"

write_settings
start_display 1280x900x24
# The accessibility bus's socket in a runtime folder of the run's own, away
# from other runs at the same time (see tests/platform/gtk/studio-tests.sh).
export XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
bus_pid=$!
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  sleep 0.2
done
probe() { DISPLAY=$display /usr/bin/python3 tests/platform/gtk/studio_probe.py "$@" 2>/dev/null; }
keys() { DISPLAY=$display xdotool key --clearmodifiers "$@"; }
now() { date +%s%6N; }
trace=$work/trace

# start_window PICTURE: the studio on it, with a fresh trace and settings.
start_window() {
  : >"$trace"
  rm -rf "$work/config"
  env DISPLAY="$display" GDK_BACKEND=x11 GTK_A11Y=atspi HOME="$work" XDG_CONFIG_HOME="$work/config" \
    HUESTRIP_STUDIO_TRACE="$trace" "$build/bin/huestrip-studio" "$1" >/dev/null 2>&1 &
  pid=$!
}

stop_window() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
}

# painted KIND SINCE: the time of the first strips of KIND (final or
# refitting) painted after SINCE (microseconds), once there are some.
painted() {
  local deadline=$((SECONDS + wait_seconds)) at
  while :; do
    at=$(awk -v kind="$1" -v since="$2" '$1 == "strips" && $3 == kind && $2 > since { print $2; exit }' "$trace")
    [ -n "$at" ] && { echo "$at"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "the studio ended" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "no $1 strips within ${wait_seconds}s" >&2; return 1; }
    sleep 0.01
  done
}

# drawn SINCE: the time the first picture was drawn after SINCE.
drawn() {
  local deadline=$((SECONDS + wait_seconds)) at
  while :; do
    at=$(awk -v since="$1" '$1 == "picture" && $2 > since { print $2; exit }' "$trace")
    [ -n "$at" ] && { echo "$at"; return 0; }
    kill -0 "$pid" 2>/dev/null || { echo "the studio ended" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || { echo "no picture drawn within ${wait_seconds}s" >&2; return 1; }
    sleep 0.01
  done
}

peak_of() { awk '/^VmHWM:/ { printf "%.0f", $2 / 1024 }' "/proc/$1/status"; }
seconds() { printf "%.3f" "$(echo "($1) / 1000000" | bc -l)"; }

# ---------------------------------------------------------------- opening

# gtk_opening PICTURE: the best of RUNS openings and steps in the window.
gtk_opening() {
  local picture=$1 run start ready shown window px py pw ph since
  echo "== the GTK window opening $(basename "$picture") ($runs runs; the best time, the largest peak)"
  : >"$work/window.times"
  : >"$work/step.times"
  for ((run = 0; run < runs; run++)); do
    start=$(now)
    start_window "$picture"
    ready=$(painted final "$start")
    shown=$(drawn "$start")
    # The peak so far, which opening the picture made.
    echo "$(seconds "$ready - $start") $(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status") $(seconds "$shown - $start")" \
      >>"$work/window.times"
    # A step of the line with the arrow key, until its strips are final.
    window=$(DISPLAY=$display xdotool search --onlyvisible --name 'huestrip-studio' | head -n1)
    DISPLAY=$display xdotool windowfocus --sync "$window"
    read -r px py pw ph <<<"$(probe extents picture)"
    since=$(now)
    DISPLAY=$display xdotool mousemove --sync $((px + pw / 2)) $((py + ph / 2)) click 1
    painted final "$since" >/dev/null
    sleep 0.3
    since=$(now)
    keys Down
    echo "$(seconds "$(painted final "$since") - $since")" >>"$work/step.times"
    stop_window
  done
  : >"$work/cli.times"
  : >"$work/cli-fitted.times"
  for ((run = 0; run < runs; run++)); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/huestrip-cli" --output-dir "$work" "$picture" >/dev/null 2>&1
    cat "$work/time" >>"$work/cli.times"
    # The map the window fits at its fresh start.
    /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/huestrip-cli" --srgb --entries 256 --output-dir "$work" \
      "$picture" >/dev/null 2>&1
    cat "$work/time" >>"$work/cli-fitted.times"
  done
  printf 'a line step in the window, to its final strips: %.2f s (best of %d)\n' "$(sort -n "$work/step.times" | head -n1)" "$runs"
  local tool seconds peak
  for tool in window cli cli-fitted; do
    seconds=$(awk '{ print $1 }' "$work/$tool.times" | sort -n | head -n1)
    peak=$(awk '{ print $2 }' "$work/$tool.times" | sort -n | tail -n1)
    printf '%-10s %6.2f s %8.1f MiB\n' "$tool" "$seconds" "$(echo "$peak / 1024" | bc -l)"
  done
  printf 'the picture drawn in the window: %.2f s (best of %d)\n' \
    "$(awk '{ print $3 }' "$work/window.times" | sort -n | head -n1)" "$runs"
  printf 'the window takes %.2f times huestrip-cli'"'"'s time to its strips\n' \
    "$(echo "$(awk '{ print $1 }' "$work/window.times" | sort -n | head -n1) / $(awk '{ print $1 }' "$work/cli.times" | sort -n | head -n1)" | bc -l)"
  echo "(cli-fitted: --srgb --entries 256, the map the window shows)"
}

# ---------------------------------------------------------------- steps

# photo [KIND:]WIDTHxHEIGHT: a photo of that size, made once: a baseline
# JPEG, or with KIND "progressive" a progressive one, "webp" a lossy WebP,
# or made PNGs with alpha: "rgba", "cutout" and "opaque" (see
# make_picture.cpp).
photo() {
  local kind=jpeg size=$1
  if [[ $size == *:* ]]; then
    kind=${size%%:*}
    size=${size#*:}
  fi
  local width=${size%x*} height=${size#*x}
  local real=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
  local file=$pictures/photo-$kind-$size
  case $kind in
    jpeg | progressive) file+=.jpg ;;
    webp) file+=.webp ;;
    *) file+=.png ;;
  esac
  [ -f "$file" ] && { echo "$file"; return; }
  if [ "$kind" = rgba ] || [ "$kind" = cutout ] || [ "$kind" = opaque ]; then
    "$build/bench/make_picture" "$width" "$height" "$kind" "$file"
  elif [ -f "$real" ] && command -v djpeg >/dev/null && command -v pamscale >/dev/null && command -v cjpeg >/dev/null; then
    djpeg "$real" | pamscale -width "$width" -height "$height" >"$work/photo.ppm"
    case $kind in
      jpeg) cjpeg -quality 90 "$work/photo.ppm" >"$file" ;;
      progressive) cjpeg -quality 90 -progressive "$work/photo.ppm" >"$file" ;;
      webp) cwebp -quiet -q 85 "$work/photo.ppm" -o "$file" ;;
    esac
    rm -f "$work/photo.ppm"
  else
    "$build/bench/make_picture" "$width" "$height" rgb "$pictures/made-$size.png"
    file=$pictures/made-$size.png
  fi
  echo "$file"
}

# timed NAME KEY...: the keys, then the time until the first strips and
# until the final ones, appended to NAME's figures.
timed() {
  local name=$1 since first final
  shift
  since=$(now)
  keys "$@"
  if ! final=$(painted final "$since"); then
    echo "  ($name: no final strips)" >&2
    echo "- -" >>"$work/$name.steps"
    return 0
  fi
  first=$(awk -v since="$since" '$1 == "strips" && $2 > since { print $2; exit }' "$trace")
  echo "$(seconds "$first - $since") $(seconds "$final - $since")" >>"$work/$name.steps"
  # Where the time went, from the window's stage notes: from the key to
  # the first job's start, the jobs run (how many, and their time on the
  # worker), and from the last job's end to the final strips painted.
  awk -v since="$since" -v final="$final" '
    $1 == "stage" && $2 > since && $2 <= final {
      if (($3 == "key" || $3 == "choice-changed") && !input) input = $2
      if ($3 == "worker-started") { jobs++; if (!started) started = $2 - $4 }
      if ($3 == "worker-done") { busy += $4; done = $2 }
    }
    END {
      if (!input) input = since
      printf "%d %.0f %.0f %.0f %.0f\n", jobs, (input - since) / 1000, started ? (started - input) / 1000 : 0,
        busy / 1000, done ? (final - done) / 1000 : 0
    }' "$trace" >>"$work/$name.stages"
  sleep 0.3
}

# click_picture: a click in the middle of the picture, which takes the
# keyboard there (and the line to the middle, when it was elsewhere).
click_picture() {
  local px py pw ph since
  read -r px py pw ph <<<"$(probe extents picture)"
  since=$(now)
  DISPLAY=$display xdotool mousemove --sync $((px + pw / 2)) $((py + ph / 2)) click 1
  painted final "$since" >/dev/null || true
  sleep 0.3
}

# drag_strips: the mouse drags the line across the picture for two seconds;
# how many sets of strips the window painted on the way.
drag_strips() {
  local px py pw ph since until step moves=()
  read -r px py pw ph <<<"$(probe extents picture)"
  # A move every 10 ms, as a hand on a mouse sends them.
  for ((step = 0; step < 200; step++)); do moves+=(mousemove_relative 1 1 sleep 0.01); done
  since=$(now)
  DISPLAY=$display xdotool mousemove --sync $((px + pw / 4)) $((py + ph / 4)) mousedown 1 "${moves[@]}" mouseup 1
  until=$(now)
  awk -v since="$since" -v until="$until" '$1 == "strips" && $2 > since && $2 < until' "$trace" | wc -l
  painted final "$until" >/dev/null || true
  sleep 0.3
}

# gtk_steps PICTURE: line steps and changes of choice in the window.
gtk_steps() {
  local picture=$1 start ready run window name
  rm -f "$work"/*.steps "$work"/*.stages
  start=$(now)
  start_window "$picture"
  ready=$(painted final "$start")
  window=$(DISPLAY=$display xdotool search --onlyvisible --name 'huestrip-studio' | head -n1)
  DISPLAY=$display xdotool windowfocus --sync "$window"
  click_picture
  for ((run = 0; run < runs; run++)); do timed "row-step" Down; done
  for ((run = 0; run < runs; run++)); do timed "srgb-off-on" alt+s; done
  for ((run = 0; run < runs; run++)); do timed "tolerance-on-off" alt+r; done
  # A band of 5 lines, typed; then the line steps with it.
  keys alt+b ctrl+a
  DISPLAY=$display xdotool type -- 5
  timed "band-5" Tab
  click_picture
  for ((run = 0; run < runs; run++)); do timed "band-step" Down; done
  keys alt+b ctrl+a
  DISPLAY=$display xdotool type -- 1
  timed "band-1" Tab
  timed "column" alt+l Down
  click_picture
  for ((run = 0; run < runs; run++)); do timed "column-step" Right; done
  local dragged
  dragged=$(drag_strips)
  echo "$(basename "$picture"): opened in $(seconds "$ready - $start") s, peak $(peak_of "$pid") MiB; $dragged sets of strips while dragging for 2 s"
  # Each toggle flips its switch once a run: after an odd number of runs,
  # srgb colours stay off and Tolerance ticked for the steps that follow.
  [ $((runs % 2)) -eq 1 ] && echo "  (the band and column steps with srgb colours off and Tolerance ticked)"
  printf '  %-18s %s\n' "" "first strips / final strips, s (each run)"
  for name in row-step srgb-off-on tolerance-on-off band-5 band-step band-1 column column-step; do
    printf '  %-18s %s\n' "$name" "$(awk '{ printf "%s%s/%s", (NR > 1 ? "  " : ""), $1, $2 }' "$work/$name.steps")"
  done
  printf '  %-18s %s\n' "" "jobs: ms until the window had the input + until the first job was asked for"
  printf '  %-18s %s\n' "" "      + of the jobs on the worker + from the last one's end to the paint (each run)"
  for name in row-step srgb-off-on tolerance-on-off band-5 band-step band-1 column column-step; do
    [ -f "$work/$name.stages" ] || continue
    printf '  %-18s %s\n' "$name" "$(awk '{ printf "%s%s: %s+%s+%s+%s", (NR > 1 ? "  " : ""), $1, $2, $3, $4, $5 }' "$work/$name.stages")"
  done
  stop_window
}

if [ "$mode" = opening ] && [ -f "$side" ]; then
  for picture in "${sizes[@]}"; do gtk_opening "$picture"; done
elif [ "$mode" = opening ]; then
  picture=$pictures/rgba-$side.png
  [ -f "$picture" ] || "$build/bench/make_picture" "$side" "$side" rgba "$picture"
  gtk_opening "$picture"
else
  echo "== the GTK window: line steps and changes of choice ($runs runs of each)"
  for size in "${sizes[@]}"; do gtk_steps "$(photo "$size")"; done
fi
