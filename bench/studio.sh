#!/usr/bin/env bash
# The studio core's figures, release build: the strips after a change of
# line or choice on made lines, and opening an 8192 x 8192 RGBA PNG, or each
# PICTURE named, (time and peak memory) beside huestrip-cli on the same
# picture.
# Usage: bench/studio.sh [RUNS [PICTURE...]]   (default 5 runs of each opening)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
build=build/release
runs=${1:-5}
named=("${@:2}")

scripts/install-deps build-essential cmake libpng-dev libjpeg62-turbo-dev libgtk-3-dev time

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli studio_bench -j"$huestrip_jobs" >/dev/null
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" --target make_picture -j"$huestrip_jobs" >/dev/null

pictures=$build/pictures
mkdir -p "$pictures"
if [ ${#named[@]} -eq 0 ]; then
  echo "== the strips after a change (median of 5, strips $((1000)) pixels wide)"
  "$build/bin/studio_bench" strips
  named=("$pictures/rgba-8192.png")
  [ -f "${named[0]}" ] || "$build/bench/make_picture" 8192 8192 rgba "${named[0]}"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# best TIMES: the smallest of the lines "SECONDS KIB".
best() { sort -n | head -n1; }
for picture in "${named[@]}"; do
  echo
  echo "== opening $(basename "$picture") ($runs runs; the best time, the largest peak)"
  for tool in studio cli; do
    : >"$out/$tool.times"
    for ((run = 0; run < runs; run++)); do
      if [ "$tool" = studio ]; then
        /usr/bin/time -f "%e %M" -o "$out/time" "$build/bin/studio_bench" open "$picture" >/dev/null
      else
        /usr/bin/time -f "%e %M" -o "$out/time" "$build/bin/huestrip-cli" --output-dir "$out" "$picture" >/dev/null 2>&1
      fi
      cat "$out/time" >>"$out/$tool.times"
    done
    seconds=$(awk '{ print $1 }' "$out/$tool.times" | best)
    peak=$(awk '{ print $2 }' "$out/$tool.times" | sort -n | tail -n1)
    printf '%-7s %6.2f s %8.1f MiB\n' "$tool" "$seconds" "$(echo "$peak / 1024" | bc -l)"
  done
done
