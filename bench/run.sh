#!/usr/bin/env bash
# Builds huestrip for release, makes large test pictures once, and times
# huestrip-cli against a libpng decode floor, ImageMagick and Pillow.
# Usage: bench/run.sh [RUNS]   (default 5 runs a tool and picture)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
build=build/release

scripts/install-deps build-essential cmake libpng-dev libjpeg62-turbo-dev imagemagick python3-pil time mate-backgrounds

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DHUESTRIP_TESTS=OFF -DHUESTRIP_SANITIZE=OFF >/dev/null
cmake --build "$build" --target huestrip-cli -j"$huestrip_jobs" >/dev/null
cmake -S bench -B "$build/bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/bench" -j"$huestrip_jobs" >/dev/null

# The colour-map fit: entries and time on made rows for --tolerance 1 and 4
# and --entries 256, then per-channel Douglas-Peucker merged on the same rows.
fit_rows="$build/fit-rows"
mkdir -p "$fit_rows"
"$build/bench/fit_bench" "$fit_rows"
for tolerance in 1 4; do
  python3 bench/douglas_peucker.py "$tolerance" "$fit_rows"/{sunset-600,photo-600,palette-600,sunset-32767,photo-32767}.txt
done
echo

exec python3 bench/bench.py "$build" "${1:-5}"
