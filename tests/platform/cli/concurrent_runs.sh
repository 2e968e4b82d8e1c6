#!/usr/bin/env bash
# Four and eight huestrip-cli runs at once on the same picture, round after
# round, first without old outputs and then over them: no run may fail, and
# after each round every output is whole (the bytes one run alone writes) and
# no temporary is left.
# Usage: concurrent_runs.sh HUESTRIP_CLI PICTURE [ROUNDS]   (default 20 rounds)
set -uo pipefail
cli=$1 picture=$2 rounds=${3:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/alone" "$work/runs"
cp "$picture" "$work/alone/p.png"
"$cli" "$work/alone/p.png" >/dev/null 2>&1 || { echo "FAIL: a single run failed" >&2; exit 1; }
# The scene names the colour map by its full path, which differs between the
# two folders.
sed -i "s|$work/alone/|$work/runs/|" "$work/alone/POV_p.pov"
cp "$picture" "$work/runs/p.png"

start=$SECONDS
for runs in 4 8; do
  for old in none kept; do
    for round in $(seq "$rounds"); do
      [ "$old" = none ] && rm -f "$work/runs/p.inc" "$work/runs/p_cm.inc" "$work/runs/POV_p.pov"
      pids=()
      for run in $(seq "$runs"); do
        "$cli" "$work/runs/p.png" >/dev/null 2>"$work/err-$run" &
        pids+=($!)
      done
      for run in $(seq "$runs"); do
        wait "${pids[run - 1]}" || fail "$runs runs, old outputs $old, round $round: run $run: $(cat "$work/err-$run")"
      done
      for file in p.inc p_cm.inc POV_p.pov; do
        cmp -s "$work/alone/$file" "$work/runs/$file" || fail "$runs runs, old outputs $old, round $round: $file is not whole"
      done
      [ -z "$(find "$work/runs" -name '.*huestrip-*' -print -quit)" ] ||
        fail "$runs runs, old outputs $old, round $round: a temporary was left"
      [ $failures -lt 10 ] || break 3
    done
  done
done
echo "concurrent runs: $rounds rounds each of 4 and 8 runs, without and with old outputs, in $((SECONDS - start)) s"
[ $failures -eq 0 ] && echo "concurrent runs: all passed"
exit $((failures > 0))
