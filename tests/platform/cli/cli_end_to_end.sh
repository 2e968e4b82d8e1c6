#!/usr/bin/env bash
# The real huestrip-cli on a PNG, a BMP named .png and an icon, from a
# relative path: exit codes, report, problems, and the worked example's files
# byte for byte.
# Usage: cli_end_to_end.sh HUESTRIP_CLI EXAMPLES_DIR TEST_PICTURES_DIR VERSION
set -uo pipefail
cli=$1 examples=$2 pictures=$3 version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

mkdir "$work/pictures"
cp "$examples/sunset.png" "$work/pictures/sunset.png"
cp "$pictures/bmpsuite/g/rgb24.bmp" "$work/pictures/bitmap.png"
# An icon of one 16 x 16 entry of 8 bits: directory, info header, colour
# table (entry i is blue i, green 255 - i, red 128), colour rows bottom row
# first (file row y holds the indices 16 x + y) and mask rows (every pixel
# shows).
perl -e 'print pack("v3 C4 v2 V2 V3 v2 V6", 0, 1, 1, 16, 16, 0, 0, 1, 8, 1384, 22, 40, 16, 32, 1, 8, 0, 0, 0, 0, 0, 0),
  (map { pack("C4", $_, 255 - $_, 128, 0) } 0..255), (map { my $y = $_; map { chr($_ * 16 + $y) } 0..15 } 0..15),
  "\0" x 64' >"$work/pictures/hopper.png"
cd "$work"

out=$("$cli" pictures/sunset.png 2>"$work/err"); code=$?
[ $code -eq 0 ] || fail "sunset.png: exit $code"
[ ! -s "$work/err" ] || fail "sunset.png: unexpected problems: $(cat "$work/err")"
[ "$out" = "$(printf 'color map :  sunset_cm.inc created \nmap array :  sunset.inc created \nPOV file  :   POV_sunset.pov created ')" ] ||
  fail "sunset.png: report was: $out"
for file in sunset.inc sunset_cm.inc; do
  cmp -s "$work/pictures/$file" "$examples/sunset-expected/$file" || fail "$file differs from the expected bytes"
done
# The worked example's scene names C:\maps\; this one names its own folder.
from="C:\\maps\\" to=$work/pictures/ perl -pe 's/\Q$ENV{from}\E/$ENV{to}/' "$examples/sunset-expected/POV_sunset.pov" |
  cmp -s - "$work/pictures/POV_sunset.pov" || fail "POV_sunset.pov differs from the worked example's beyond its folder"

"$cli" -- pictures/bitmap.png >/dev/null 2>"$work/err"; code=$?
[ $code -eq 0 ] || fail "bitmap.png: exit $code: $(cat "$work/err")"
entries=$(grep -c '^   \[ ' "$work/pictures/bitmap_cm.inc")
width=$(sed -n 's/^#declare cnt_X = \([0-9]*\);\r$/\1/p' "$work/pictures/bitmap.inc")
[ "$entries" = "$width" ] && [ "$width" -gt 0 ] || fail "bitmap.png: $entries entries for a width of '$width'"

# Row 1 from the top is file row 14: index 14 first, 254 last.
out=$("$cli" pictures/hopper.png 2>"$work/err"); code=$?
[ $code -eq 0 ] || fail "hopper.png: exit $code, expected 0"
[ ! -s "$work/err" ] || fail "hopper.png: unexpected problems: $(cat "$work/err")"
[ "$out" = "$(printf 'color map :  hopper_cm.inc created \nmap array :  hopper.inc created \nPOV file  :   POV_hopper.pov created ')" ] ||
  fail "hopper.png: report was: $out"
grep -q "^#declare array_cm\[0\] =   rgb < 0.502, 0.945, 0.055 >;"$'\r'"\$" "$work/pictures/hopper.inc" &&
  grep -q "^#declare array_cm\[15\] =   rgb < 0.502, 0.004, 0.996 >;"$'\r'"\$" "$work/pictures/hopper.inc" ||
  fail "hopper.png: the icon's row 1 is not in its array file: $(grep -m2 'array_cm\[' "$work/pictures/hopper.inc")"

# A FIFO at an output path is refused at once, and the next picture is done.
mkfifo "$work/pictures/fifo.inc"
cp "$examples/sunset.png" "$work/pictures/fifo.png"
timeout 10 "$cli" pictures/fifo.png pictures/sunset.png >/dev/null 2>"$work/err"; code=$?
[ $code -eq 2 ] || fail "FIFO at an output: exit $code, expected 2"
grep -q "fifo.inc: could not be written: a folder or another kind of object stands there" "$work/err" ||
  fail "FIFO at an output: problem line was: $(cat "$work/err")"

# The picture as its own array file.
cp "$examples/sunset.png" "$work/pictures/self.inc"
"$cli" pictures/self.inc >/dev/null 2>"$work/err"; code=$?
[ $code -eq 2 ] || fail "self.inc: exit $code, expected 2"
grep -q "self.inc: could not be written: it is the picture itself" "$work/err" || fail "self.inc: $(cat "$work/err")"
cmp -s "$examples/sunset.png" "$work/pictures/self.inc" || fail "self.inc: the picture was changed"

# A report that cannot be written, and a file-size limit: both are failures
# that the program lives to report.
"$cli" pictures/sunset.png >/dev/full 2>"$work/err"; code=$?
[ $code -eq 2 ] || fail "report to /dev/full: exit $code, expected 2"
grep -q "the report could not be written to standard output" "$work/err" || fail "/dev/full: $(cat "$work/err")"
cp "$pictures/bmpsuite/g/rgb24.bmp" "$work/pictures/limited.png"
(ulimit -f 1; "$cli" pictures/limited.png >/dev/null 2>"$work/err"); code=$?
[ $code -eq 2 ] || fail "ulimit -f: exit $code, expected 2"
grep -q "limited.inc: could not be written: the disk is full" "$work/err" || fail "ulimit -f: $(cat "$work/err")"
[ -z "$(find "$work/pictures" -name '.*huestrip-*')" ] || fail "temporary files were left behind"

# The line of a 1,000,000 x 2 picture fits in 30 MB of address space, rows,
# samples and texts together. Memory that runs out after the picture is
# read, in a fit of its samples (40 MB), fails that picture alone: its old
# files stay, the next picture is done, and the exit status is 2.
PYTHONPATH="$(dirname "$0")/../../support" python3 - "$work/pictures/mega.png" <<'PY'
import sys, zlib, png_files
rows = (b"\0" + bytes(3 * 1000000)) * 2
open(sys.argv[1], "wb").write(png_files.png_from_image_data(1000000, 2, 8, png_files.RGB, zlib.compress(rows, 9)))
PY
# AddressSanitizer reserves terabytes of shadow memory at start, so a
# sanitized build cannot run under an address-space limit at all.
limits=("40000000 --entries 256 --srgb --alpha transmit")
[ -z "${HUESTRIP_SANITIZED:-}" ] || { echo "skipped: address-space limits, which a sanitized build cannot run under"; limits=(); }
if [ ${#limits[@]} -gt 0 ]; then
  prlimit --as=30000000 "$cli" pictures/mega.png >/dev/null 2>"$work/err" || fail "--as=30000000: $(cat "$work/err")"
  [ "$(grep -c '^#declare array_cm\[' "$work/pictures/mega.inc")" -eq 1000000 ] || fail "--as=30000000: mega.inc is not whole"
fi
for limit in "${limits[@]}"; do
  read -r bytes options <<<"$limit"
  for old in mega.inc mega_cm.inc POV_mega.pov; do echo old >"$work/pictures/$old"; done
  rm -f "$work/pictures/sunset.inc"
  # shellcheck disable=SC2086
  out=$(prlimit --as="$bytes" "$cli" $options pictures/mega.png pictures/sunset.png 2>"$work/err"); code=$?
  [ $code -eq 2 ] || fail "--as=$bytes: exit $code, expected 2: $(cat "$work/err")"
  grep -q "^huestrip-cli: $work/pictures/mega.png: the picture is too large for memory$" "$work/err" ||
    fail "--as=$bytes: problem lines were: $(cat "$work/err")"
  grep -q "^color map :  mega_cm.inc could not be written $" <<<"$out" || fail "--as=$bytes: report was: $out"
  for old in mega.inc mega_cm.inc POV_mega.pov; do
    [ "$(cat "$work/pictures/$old")" = old ] || fail "--as=$bytes: $old was changed"
  done
  [ -s "$work/pictures/sunset.inc" ] || fail "--as=$bytes: the picture after it was not done"
done
[ -z "$(find "$work/pictures" -name '.*huestrip-*')" ] || fail "temporary files were left behind"

# A signal while the files of the 1,000,000-pixel picture are written, sent
# once a temporary is seen: the old files stay, as none is replaced before
# all three are complete, and no temporary does.
# SIGHUP comes from a closed terminal; SIGQUIT dumps no core here.
for signal in HUP QUIT INT; do
  for old in mega.inc mega_cm.inc POV_mega.pov; do echo old >"$work/pictures/$old"; done
  (ulimit -c 0; exec "$cli" pictures/mega.png >/dev/null 2>&1) &
  pid=$!
  for _ in $(seq 2000); do
    [ -n "$(find "$work/pictures" -name '.*huestrip-*' -print -quit)" ] && break
    sleep 0.005
  done
  kill -s "$signal" "$pid"
  wait "$pid"; code=$?
  [ $code -gt 128 ] || fail "SIG$signal: exit $code; the signal came too late to test anything"
  for old in mega.inc mega_cm.inc POV_mega.pov; do
    [ "$(cat "$work/pictures/$old")" = old ] || fail "SIG$signal: $old was changed"
  done
  [ -z "$(find "$work/pictures" -name '.*huestrip-*')" ] || fail "SIG$signal: a temporary file was left behind"
done

# A shared folder (sticky and world-writable, as /tmp) as two users see it,
# where the run is root: another user's link under an output's name is not
# followed, whatever fs.protected_symlinks says, and another user's output
# there, which the kernel lets only its owner replace, is found before any
# file of the set is replaced. Nothing of the set is written either way.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_user() { local user=$1; shift; setpriv --reuid="$user" --regid="$user" --clear-groups "$@"; }
  chmod 755 "$work"
  mkdir -m 1777 "$work/shared" && mkdir -m 700 "$work/home-b"
  echo "B's own settings" >"$work/home-b/.bashrc"
  chown -R 65533:65533 "$work/home-b"
  cp "$examples/sunset.png" "$work/shared/x.png" && chmod 644 "$work/shared/x.png"
  as_user 65534 ln -s "$work/home-b/.bashrc" "$work/shared/x.inc"
  as_user 65534 ln -s "$work/home-b/planted" "$work/shared/x_cm.inc"
  out=$(as_user 65533 "$cli" "$work/shared/x.png" 2>"$work/err"); code=$?
  [ $code -eq 2 ] || fail "another user's link in a shared folder: exit $code, expected 2"
  grep -q "x.inc: could not be written: the symbolic link there belongs to another user in a shared folder" "$work/err" ||
    fail "another user's link in a shared folder: problem lines were: $(cat "$work/err")"
  [ "$(cat "$work/home-b/.bashrc")" = "B's own settings" ] || fail "another user's link: .bashrc was replaced"
  [ ! -e "$work/home-b/planted" ] && [ ! -e "$work/shared/POV_x.pov" ] || fail "another user's link: files were written"
  for old in s.inc s_cm.inc POV_s.pov; do echo old >"$work/shared/$old"; done
  chown 65533:65533 "$work/shared/s.inc" "$work/shared/POV_s.pov"
  chown 65534:65534 "$work/shared/s_cm.inc" && chmod 666 "$work/shared/s_cm.inc"
  cp "$examples/sunset.png" "$work/shared/s.png"
  out=$(as_user 65533 "$cli" "$work/shared/s.png" 2>"$work/err"); code=$?
  [ $code -eq 2 ] || fail "another user's file in a shared folder: exit $code, expected 2"
  grep -q "s_cm.inc: could not be written: the file there belongs to another user in a shared folder" "$work/err" ||
    fail "another user's file in a shared folder: problem lines were: $(cat "$work/err")"
  for old in s.inc s_cm.inc POV_s.pov; do
    [ "$(cat "$work/shared/$old")" = old ] || fail "another user's file in a shared folder: $old was changed"
  done
  [ -z "$(find "$work/shared" -name '.*huestrip-*')" ] || fail "shared folder: temporary files were left behind"
else
  echo "skipped: a shared folder as two users, which needs root and setpriv"
fi

# The reader of the report goes away after one byte: every picture is still
# done, and the lost report is said on standard error with exit status 2.
mkdir "$work/batch"
for name in a b c d; do cp "$examples/sunset.png" "$work/batch/$name.png"; done
"$cli" batch/a.png batch/b.png batch/c.png batch/d.png 2>"$work/err" | head -c1 >/dev/null
code=${PIPESTATUS[0]}
[ $code -eq 2 ] || fail "| head -c1: exit $code, expected 2"
grep -q "batch/d.png: the report could not be written to standard output" "$work/err" ||
  fail "| head -c1: problem lines were: $(cat "$work/err")"
for name in a b c d; do
  [ -s "$work/batch/$name.inc" ] && [ -s "$work/batch/POV_$name.pov" ] || fail "| head -c1: $name.png was not done"
done

# Deep folders. In one 4,070 bytes deep the outputs' own paths are within
# PATH_MAX (4,096 bytes) while their temporaries' whole paths would not be;
# from a working folder of 4,092 bytes a relative picture is opened as given,
# though its whole path is beyond PATH_MAX.
deep_folder() {  # deep_folder LENGTH: makes a folder whose whole path has LENGTH bytes
  local folder=$work/deep-$1
  mkdir "$folder"
  while [ ${#folder} -lt $(($1 - 201)) ]; do folder=$folder/$(printf 'd%.0s' $(seq 200)); mkdir "$folder"; done
  folder=$folder/$(printf 'e%.0s' $(seq $(($1 - ${#folder} - 1))))
  mkdir "$folder" && echo "$folder"
}
deep=$(deep_folder 4070)
cp "$examples/sunset.png" "$deep/x.png"
"$cli" "$deep/x.png" >/dev/null 2>"$work/err"; code=$?
[ $code -eq 0 ] || fail "4,070-byte folder: exit $code: $(cut -c1-60,4070- "$work/err")"
for file in x.inc x_cm.inc POV_x.pov; do [ -s "$deep/$file" ] || fail "4,070-byte folder: no $file"; done
deep=$(deep_folder 4092)
(cd "$deep" && cp "$examples/sunset.png" x.png)
(cd "$deep" && "$cli" x.png >/dev/null 2>"$work/err"); code=$?
[ $code -eq 0 ] || fail "4,092-byte working folder: exit $code: $(cut -c1-60,4090- "$work/err")"
for file in x.inc x_cm.inc POV_x.pov; do (cd "$deep" && [ -s "$file" ]) || fail "4,092-byte working folder: no $file"; done
# POV-Ray 3.7 reads no include path of 256 bytes or more: the bare name.
(cd "$deep" && grep -qF '#include "x_cm.inc"' POV_x.pov) || fail "4,092-byte working folder: include line"
rm -rf "$work"/deep-*

out=$("$cli" --version pictures/sunset.png 2>"$work/err"); code=$?
[ $code -eq 0 ] && [ "$out" = "huestrip-cli $version" ] && [ ! -s "$work/err" ] ||
  fail "--version: exit $code, printed '$out', problems: $(cat "$work/err")"

"$cli" >/dev/null 2>&1; code=$?
[ $code -eq 64 ] || fail "no argument: exit $code, expected 64"

[ $failures -eq 0 ] && echo "huestrip-cli end to end: all passed"
exit $((failures > 0))
