#!/usr/bin/env bash
# The real Win32 studio window (huestrip-studio.exe, the release build of
# scripts/build-windows) opening a large picture under Wine on a virtual X
# display: the time from the start until the strips of the first line are
# shown (the status line says how many entries), and until the picture
# itself is drawn (the picture's area is then named after its file; the
# strips come first, while the rest of it loads), the window's peak memory,
# and a step of the line with the arrow key; beside huestrip-cli.exe under
# the same Wine on the same picture. Both times include Wine's start of a
# program. bench/studio-window.sh --windows runs it.
# Usage: bench/studio-window-wine.sh [RUNS] [SIDE] [rgba|rgb]   (default 3 runs, 8192 x 8192 RGBA)
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../scripts/lib/jobs.sh
source scripts/lib/jobs.sh
runs=${1:-3}
side=${2:-8192}
kind=${3:-rgba}
bin=build/windows/bin
build=build/release
work=$(mktemp -d)
readonly wait_seconds=60

if [ ! -f "$bin/huestrip-studio.exe" ] || [ ! -f "$bin/huestrip-window-probe.exe" ]; then
  HUESTRIP_JOBS=$huestrip_jobs scripts/build-windows --tests >/dev/null
fi
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" --target make_picture -j"$huestrip_jobs" >/dev/null
pictures=$build/pictures
mkdir -p "$pictures"
picture=$pictures/$kind-$side.png
[ -f "$picture" ] || "$build/bench/make_picture" "$side" "$side" "$kind" "$picture"
cp "$picture" "$work/"
name=$(basename "$picture")

# A Wine prefix of the benchmark's own, made once and kept: a fresh one
# takes longer than the whole benchmark.
export WINEPREFIX=$PWD/build/windows/bench-wine WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
export LC_ALL=C.UTF-8
xvfb_pid=
cleanup() {
  timeout 20 wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
DISPLAY=:$(head -1 "$work/display")
export DISPLAY
if [ ! -d "$WINEPREFIX" ]; then
  timeout 300 wineboot --init >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log" >&2; exit 1; }
fi
timeout 120 wineserver -w
# One server for every program that follows, so that no run pays for its start.
wineserver -p
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
# Settings of earlier runs would choose another line.
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/huestrip
ln -sfn "$work" "$WINEPREFIX/dosdevices/q:"

window_class='huestrip studio'
id_status=134 id_picture=107
# Waits, inside Wine, until the control's text holds $2 (and not $3).
until_shown() { wine "$bin/huestrip-window-probe.exe" --until "$wait_seconds" "$window_class" "$@" >/dev/null 2>&1; }
control_place() {
  wine "$bin/huestrip-window-probe.exe" "$window_class" 2>/dev/null | tr -d '\r' |
    awk -F '\t' -v id="$1" '$1 == id { print $3 }'
}

echo "== the Win32 window under Wine opening $name ($runs runs; the best time, the largest peak)"
: >"$work/window.times"
: >"$work/step.times"
for ((run = 0; run < runs; run++)); do
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/huestrip
  # The probe waits from before the window is there, so that its own start
  # is not counted.
  wine "$bin/huestrip-window-probe.exe" --until "$wait_seconds" "$window_class" $id_status " entries" \
    >/dev/null 2>&1 &
  probe_pid=$!
  rm -f "$work/drawn"
  (wine "$bin/huestrip-window-probe.exe" --until "$wait_seconds" "$window_class" $id_picture "picture: $name" \
    >/dev/null 2>&1 && date +%s.%N >"$work/drawn") &
  drawn_pid=$!
  sleep 1
  start=$(date +%s.%N)
  wine "$bin/huestrip-studio.exe" "Q:\\$name" >/dev/null 2>&1 &
  pid=$!
  wait "$probe_pid" || { echo "no strips within $wait_seconds s" >&2; exit 1; }
  ready=$(date +%s.%N)
  wait "$drawn_pid" || { echo "no picture drawn within $wait_seconds s" >&2; exit 1; }
  # A step of the line with the arrow key, until its strips are final.
  read -r left top right bottom <<<"$(control_place $id_picture)"
  # Keys go to the window with the input focus; without a window manager
  # nobody else hands it over.
  window=$(xdotool search --name " – huestrip-studio\$" | head -n1)
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  xdotool mousemove --sync $(((left + right) / 2)) $(((top + bottom) / 2)) click 1
  until_shown $id_status " entries" refitting
  title=$(wine "$bin/huestrip-window-probe.exe" "$window_class" 2>/dev/null | tr -d '\r' |
    awk -F '\t' '$1 == "title" { print $2 }')
  row=${title#"$name, row "}
  row=${row%% *}
  stepped=$(date +%s.%N)
  xdotool key Down
  until_shown title "$name, row $((row + 1)) "
  until_shown $id_status " entries" refitting
  echo "$(date +%s.%N) - $stepped" | bc -l >>"$work/step.times"
  # The peak of the opening and the step: the Wine process that runs the
  # program keeps the id that wine started with.
  grep -q 'huestrip-studio.exe' "/proc/$pid/cmdline" || { echo "process $pid is not the studio" >&2; exit 1; }
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  xdotool key ctrl+q
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(echo "$ready - $start" | bc -l) $peak $(echo "$(cat "$work/drawn") - $start" | bc -l)" >>"$work/window.times"
done
: >"$work/cli.times"
: >"$work/cli-fitted.times"
for ((run = 0; run < runs; run++)); do
  /usr/bin/time -f "%e %M" -o "$work/time" wine "$bin/huestrip-cli.exe" --output-dir 'Q:\' "Q:\\$name" \
    >/dev/null 2>&1
  cat "$work/time" >>"$work/cli.times"
  # The map the window fits at its fresh start.
  /usr/bin/time -f "%e %M" -o "$work/time" wine "$bin/huestrip-cli.exe" --srgb --entries 256 --output-dir 'Q:\' \
    "Q:\\$name" >/dev/null 2>&1
  cat "$work/time" >>"$work/cli-fitted.times"
done
printf 'a line step in the window, to its final strips: %.2f s (best of %d)\n' "$(sort -n "$work/step.times" | head -n1)" "$runs"
best() { awk '{ print $1 }' "$work/$1.times" | sort -n | head -n1; }
for tool in window cli cli-fitted; do
  peak=$(awk '{ print $2 }' "$work/$tool.times" | sort -n | tail -n1)
  printf '%-10s %6.2f s %8.1f MiB\n' "$tool" "$(best "$tool")" "$(echo "$peak / 1024" | bc -l)"
done
printf 'the picture drawn in the window: %.2f s (best of %d)\n' "$(awk '{ print $3 }' "$work/window.times" | sort -n | head -n1)" "$runs"
printf 'the window takes %.2f times huestrip-cli.exe'"'"'s time to its strips (cli-fitted: --srgb --entries 256, the map it shows)\n' \
  "$(echo "$(best window) / $(best cli)" | bc -l)"
echo "(both under Wine, with its start of a program; the window's times include the probe's look every 10 ms)"
