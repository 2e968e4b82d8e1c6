#!/usr/bin/env bash
# The real GTK studio window opening a large picture, release build, under a
# virtual X display: the time from the start until the strips of the first
# line are shown (the status line says how many entries), and the window's
# peak memory, beside huestrip-cli on the same picture.
# Usage: bench/studio-window.sh [--windows] [RUNS] [SIDE]   (default 3 runs, 8192 x 8192 RGBA)
# With --windows, the same for the Win32 window under Wine
# (bench/studio-window-wine.sh).
set -euo pipefail
if [ "${1:-}" = --windows ]; then
  shift
  exec "$(dirname "$0")/studio-window-wine.sh" "$@"
fi
[ -z "${HUESTRIP_BENCH_BUS:-}" ] && HUESTRIP_BENCH_BUS=1 exec dbus-run-session -- "$0" "$@"
cd "$(dirname "$0")/.."
repo=$(pwd)
source scripts/lib/jobs.sh
build=build/release
runs=${1:-3}
side=${2:-8192}
work=$(mktemp -d)
readonly wait_seconds=60
# shellcheck source=../tests/platform/gtk/virtual-display.sh
source tests/platform/gtk/virtual-display.sh
bus_pid=
cleanup() {
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null
  stop_display
  rm -rf "$work"
}
trap cleanup EXIT

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli huestrip-studio -j"$huestrip_jobs" >/dev/null
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" --target make_picture -j"$huestrip_jobs" >/dev/null
pictures=$build/pictures
mkdir -p "$pictures"
picture=$pictures/rgba-$side.png
[ -f "$picture" ] || "$build/bench/make_picture" "$side" "$side" rgba "$picture"

write_settings
start_display 1280x900x24
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$work/at-spi.log" 2>&1 &
bus_pid=$!
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  sleep 0.2
done
probe() { DISPLAY=$display /usr/bin/python3 tests/platform/gtk/studio_probe.py "$@" 2>/dev/null; }

echo "== the GTK window opening $(basename "$picture") ($runs runs; the best time, the largest peak)"
: >"$work/window.times"
for ((run = 0; run < runs; run++)); do
  start=$(date +%s.%N)
  env DISPLAY="$display" GDK_BACKEND=x11 GTK_A11Y=atspi HOME="$work" XDG_CONFIG_HOME="$work/config" \
    "$build/bin/huestrip-studio" "$picture" >/dev/null 2>&1 &
  pid=$!
  until probe text status | grep -q " entries"; do
    kill -0 "$pid" 2>/dev/null || { echo "the studio ended before its strips" >&2; exit 1; }
    sleep 0.05
  done
  ready=$(date +%s.%N)
  # The peak so far, which opening the picture made.
  peak=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")
  # A step of the line with the arrow key, until its strips are final.
  window=$(DISPLAY=$display xdotool search --onlyvisible --name 'huestrip-studio' | head -n1)
  DISPLAY=$display xdotool windowfocus --sync "$window"
  read -r px py pw ph <<<"$(probe extents picture)"
  DISPLAY=$display xdotool mousemove --sync $((px + pw / 2)) $((py + ph / 2)) click 1
  until probe text status | grep -q " entries" && ! probe text status | grep -q refitting; do sleep 0.02; done
  before=$(probe title)
  stepped=$(date +%s.%N)
  DISPLAY=$display xdotool key Down
  until [ "$(probe title)" != "$before" ] && ! probe text status | grep -q refitting; do sleep 0.02; done
  echo "$(echo "$(date +%s.%N) - $stepped" | bc -l)" >>"$work/step.times"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  echo "$(echo "$ready - $start" | bc -l) $peak" >>"$work/window.times"
done
: >"$work/cli.times"
for ((run = 0; run < runs; run++)); do
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/bin/huestrip-cli" --output-dir "$work" "$picture" >/dev/null 2>&1
  cat "$work/time" >>"$work/cli.times"
done
printf 'a line step in the window, to its final strips: %.2f s (best of %d)\n' "$(sort -n "$work/step.times" | head -n1)" "$runs"
for tool in window cli; do
  seconds=$(awk '{ print $1 }' "$work/$tool.times" | sort -n | head -n1)
  peak=$(awk '{ print $2 }' "$work/$tool.times" | sort -n | tail -n1)
  printf '%-7s %6.2f s %8.1f MiB\n' "$tool" "$seconds" "$(echo "$peak / 1024" | bc -l)"
done
echo "(the window's times include the accessibility probe's polling, 0.05 s to 0.1 s)"
