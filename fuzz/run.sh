#!/usr/bin/env bash
# Builds the picture loader's fuzz target with clang into build/fuzz/ and runs
# it for a bounded time, seeded from the conformance suites, small JPEG and
# icon files and the inputs that once crashed. Fails on any crash, leak,
# timeout or sanitizer report.
# Usage: fuzz/run.sh [SECONDS]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/jobs.sh
source scripts/lib/results.sh
seconds=${1:-60}
build=build/fuzz

scripts/install-deps clang-14 libclang-rt-14-dev cmake libpng-dev libjpeg62-turbo-dev liblcms2-dev libtiff-dev libwebp-dev

cmake -S fuzz -B "$build" -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_load_image -j"$huestrip_jobs"

# The test pictures, and the third-party suites when CMake finds them.
test_data=$(cmake -P cmake/HuestripTestData.cmake 2>&1) || { echo "$test_data" >&2; exit 1; }
seeds=()
while IFS= read -r folder; do
  [ -n "$folder" ] && [ -d "$folder" ] && seeds+=("$folder")
done < <(sed -n 's/^HUESTRIP_TEST_PICTURES=//p; s/^HUESTRIP_TESTDATA=//p' <<<"$test_data")
[ -d tests/image/regressions ] && seeds+=(tests/image/regressions)
# The suites hold no JPEG, TIFF or WebP files; a few small ones made with
# cjpeg, ImageMagick (TIFF strips and tiles, 8 and 16 bits, grey, RGB, RGBA
# and a palette) and cwebp (lossless, lossy, lossy with alpha) start it, beside small icon files with bitmap entries (masks, alpha) and PNG entries,
# a PNG of zTXt chunks and a JPEG of 300 scans (bench/hostile_files.py).
seeds+=(fuzz/seeds)
mkdir -p "$build/corpus" "$build/crashes"
rm -f "$build"/crashes/*

# A few bytes may describe a picture of many gigabytes. Its pixel store comes
# from calloc, whose pages cost nothing until written, so a large allocation
# by itself is no fault: the cap is on resident memory. An allocation beyond
# what AddressSanitizer can give returns null, which the loader must take as
# a picture too large.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The fuzzer's output is kept for the count of inputs it ran.
status=0
"$build/fuzz_load_image" -max_total_time="$seconds" -max_len=65536 -timeout=20 \
  -rss_limit_mb=2560 -malloc_limit_mb=1048576 -print_final_stats=1 \
  -artifact_prefix="$build/crashes/" "$build/corpus" "${seeds[@]}" 2>&1 | tee "$build/fuzz.log" || status=$?

found=("$build"/crashes/*)
if [ $status -ne 0 ] || [ -e "${found[0]}" ]; then
  echo "FAIL fuzz_load_image stopped with status $status; inputs kept:" >&2
  ls -l "$build"/crashes/ >&2
  echo "reproduce with: $build/fuzz_load_image $build/crashes/<file>" >&2
  exit 1
fi
result "fuzz_load_image: no crash, leak or sanitizer report in ${seconds} s"
result "$(grep -m1 '^stat::number_of_executed_units:' "$build/fuzz.log" || echo 'stat::number_of_executed_units: not reported')"
