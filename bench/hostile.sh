#!/usr/bin/env bash
# Times huestrip-cli on small files that claim much work: a PNG of 4 x 2
# pixels with 500 zTXt chunks of 7.9 MB each, and flat grey progressive JPEG
# pictures whose first AC scan is repeated. Prints the time and peak memory
# of each, from GNU time.
# Usage: bench/hostile.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
build=build/release

scripts/install-deps build-essential cmake libpng-dev libjpeg62-turbo-dev libjpeg-turbo-progs python3 time
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli -j"$huestrip_jobs" >/dev/null

files="$build/hostile"
mkdir -p "$files"
make_once() {
  [ -e "$files/$1" ] || python3 bench/hostile_files.py "$2" "$files/$1" "${@:3}"
}
make_once ztxt-500.png ztxt 500
make_once grey-22528-1000-scans.jpg scans 22528 1000
make_once grey-22528-10-scans.jpg scans 22528 10
make_once grey-16000-1000-scans.jpg scans 16000 1000
make_once grey-16000-6-scans.jpg scans 16000 6

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-28s %10s %8s %12s  %s\n' file size time peak answer
for name in ztxt-500.png grey-22528-1000-scans.jpg grey-22528-10-scans.jpg grey-16000-1000-scans.jpg \
            grey-16000-6-scans.jpg; do
  cp "$files/$name" "$out/$name"
  status=0
  /usr/bin/time -o "$out/time" -f '%e %M' "$build/bin/huestrip-cli" "$out/$name" >/dev/null 2>"$out/errors" || status=$?
  read -r seconds peak < <(tail -1 "$out/time")
  reason=$(grep -v ': warning: ' "$out/errors" | sed -n 's/^huestrip-cli: [^:]*: //p' | head -1)
  printf '%-28s %10s %6s s %8s KiB  %s\n' "$name" "$(stat -c %s "$files/$name")" "$seconds" "$peak" \
    "exit $status ${reason:-written}"
done
