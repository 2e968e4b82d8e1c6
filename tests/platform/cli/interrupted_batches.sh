#!/usr/bin/env bash
# Batches of pictures, each run of huestrip-cli ended by a signal at a random
# moment: every picture's three files must then be all old or all new, and no
# temporary may stay. Runs until BATCHES runs were indeed ended by their
# signal (a run that finished first does not count), at most three times as
# many. The test suite runs a few batches; a soak takes more.
# Usage: interrupted_batches.sh HUESTRIP_CLI PICTURE [BATCHES [PICTURES]]
# HUESTRIP_SIGNALS names the signals sent in turn (default: TERM INT HUP
# QUIT); under Wine only INT, which Wine turns into Ctrl+C for the program.
set -uo pipefail
cli=$1 picture=$2 batches=${3:-10} count=${4:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/batch"
names=()
for at in $(seq "$count"); do
  cp "$picture" "$work/batch/p$at.png"
  names+=("$work/batch/p$at.png")
done

# How long an uninterrupted batch takes at best, so that the signals fall
# inside one.
span=0
for _ in 1 2 3; do
  start=$(date +%s%N)
  "$cli" "${names[@]}" >/dev/null 2>&1 || { echo "FAIL: an uninterrupted batch failed" >&2; exit 1; }
  took=$((($(date +%s%N) - start) / 1000))  # microseconds
  [ $span -eq 0 ] || [ $took -lt $span ] && span=$took
done

read -r -a signals <<<"${HUESTRIP_SIGNALS:-TERM INT HUP QUIT}"
interrupted=0 mismatched=0 left=0 batch=0
while [ $interrupted -lt "$batches" ] && [ $batch -lt $((3 * batches)) ]; do
  batch=$((batch + 1))
  for at in $(seq "$count"); do
    for file in "p$at.inc" "p${at}_cm.inc" "POV_p$at.pov"; do echo old >"$work/batch/$file"; done
  done
  signal=${signals[$((batch % ${#signals[@]}))]}
  delay=$(((RANDOM * 32768 + RANDOM) % (span * 9 / 10 + 1)))
  (ulimit -c 0; exec "$cli" "${names[@]}" >/dev/null 2>&1) &
  pid=$!
  sleep "$(printf '%d.%06d' $((delay / 1000000)) $((delay % 1000000)))"
  kill -s "$signal" "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  # A run its signal ended leaves old sets (Wine ends a program with exit
  # status 0 on Ctrl+C).
  ended=$(($? > 128))
  for at in $(seq "$count"); do
    olds=0
    for file in "p$at.inc" "p${at}_cm.inc" "POV_p$at.pov"; do
      [ "$(head -c4 "$work/batch/$file")" = old ] && olds=$((olds + 1))
    done
    [ $olds -eq 3 ] && ended=1
    if [ $olds -ne 0 ] && [ $olds -ne 3 ]; then
      mismatched=$((mismatched + 1))
      echo "FAIL: batch $batch (SIG$signal): p$at.png has $olds old files of 3" >&2
    fi
  done
  interrupted=$((interrupted + ended))
  if [ -n "$(find "$work/batch" -name '.*huestrip-*' -print -quit)" ]; then
    left=$((left + 1))
    echo "FAIL: batch $batch (SIG$signal) left temporary files" >&2
    find "$work/batch" -name '.*huestrip-*' -delete
  fi
done
echo "$batch batches of $count pictures, $interrupted ended by their signal" \
  "(an uninterrupted one takes $((span / 1000)) ms): $mismatched mismatched sets, $left left temporaries"
[ $interrupted -gt 0 ] || echo "FAIL: no run was ended by its signal, so nothing was tested" >&2
[ $interrupted -gt 0 ] && [ $mismatched -eq 0 ] && [ $left -eq 0 ]
