#!/usr/bin/env bash
# Compares what two builds of huestrip-cli write for the colour-map fit: every
# picture of tests/data, the photos of mate-backgrounds (when installed) and
# made ramps of 4,096, 32,767 and 1,000,000 pixels, each under every fit mode, must give
# the same three files and the same report. Prints each difference with both
# reports' lines, then the count; exit status 1 when any differ.
# Usage: bench/fit_compare.sh OLD_CLI NEW_CLI [PICTURE_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/jobs.sh
source scripts/lib/jobs.sh
old=$(realpath "$1")
new=$(realpath "$2")
pictures=$(realpath -m "${3:-build/fit-compare-pictures}")
mkdir -p "$pictures"
for picture in smooth-4096 noisy-4096 smooth-32767 noisy-32767 noisy-1000000; do
  [ -f "$pictures/$picture.png" ] || python3 bench/ramp_picture.py "${picture#*-}" "${picture%-*}" "$pictures/$picture.png"
done
for photo in /usr/share/backgrounds/mate/abstract/{Elephants_5640x3172.jpg,Gulp.png,Flow.png}; do
  [ -f "$photo" ] && ln -sf "$photo" "$pictures/"
done

modes=("--tolerance 0" "--tolerance 1" "--tolerance 8" "--entries 16" "--entries 256" "--delta-e 0.5"
       "--delta-e 1" "--delta-e 3" "--delta-e 1 --tolerance 2" "--srgb" "--srgb --tolerance 1"
       "--srgb --delta-e 1" "--alpha transmit" "--alpha transmit --delta-e 1" "--entries 16 --delta-e 1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One picture under one mode with both programs; prints a line when they differ.
compare() {
  local picture=$1 mode=$2 case
  case=$(printf '%s %s' "$(basename "$picture")" "$mode" | tr -c 'A-Za-z0-9.\n-' _)
  # Both write into the same folder, whose name the scene file includes.
  for side in old new; do
    mkdir -p "$work/$case/out"
    # shellcheck disable=SC2086 # the mode is its words
    "${!side}" $mode --output-dir "$work/$case/out" "$picture" >"$work/$case/$side.report" 2>&1 || true
    mv "$work/$case/out" "$work/$case/$side"
  done
  if ! diff -r -q "$work/$case/old" "$work/$case/new" >/dev/null || ! cmp -s "$work/$case/old.report" "$work/$case/new.report"; then
    echo "DIFFERENT: $(basename "$picture") $mode"
    diff "$work/$case/old.report" "$work/$case/new.report" | sed 's/^/    /' || true
  fi
  rm -rf "${work:?}/$case"
}
export -f compare
export old new work

list=$work/cases
: >"$list"
while IFS= read -r -d '' picture; do
  for mode in "${modes[@]}"; do printf '%s\t%s\n' "$picture" "$mode" >>"$list"; done
done < <(find tests/data "$pictures" \( -type f -o -type l \) \( -iname '*.png' -o -iname '*.bmp' -o -iname '*.jpg' -o -iname '*.ico' \) -print0 | sort -z)
echo "$(wc -l <"$list") cases"
# Each case's output goes to a file of its own, so that parallel ones do not interleave.
# shellcheck disable=SC2016 # the child shell expands its arguments
tr '\t\n' '\0\0' <"$list" |
  xargs -0 -n 2 -P "$huestrip_jobs" bash -c 'compare "$1" "$2" >"$work/result.$$.$RANDOM"' _
cat "$work"/result.* >"$work/all" 2>/dev/null || true
cat "$work/all"
count=$(grep -c '^DIFFERENT' "$work/all" || true)
echo "$count of $(wc -l <"$list") cases differ"
[ "$count" -eq 0 ]
