#!/usr/bin/env bash
# The Windows README's help is what huestrip-cli --help prints, line for line,
# and every line of the README ends in CR LF.
# usage: readme_help.sh README HUESTRIP-CLI [WRAPPER...]
#   WRAPPER runs the program (wine for huestrip-cli.exe)
set -euo pipefail
readme=$1
shift
program=$1
shift
title='What huestrip-cli --help prints'
# Notepad of old shows a line that ends in LF alone joined to the next.
bare_ends=$(perl -ne '$n++ if /(?<!\r)\n\z/ || !/\n\z/; END { print $n + 0 }' "$readme")
[ "$bare_ends" -eq 0 ] || { echo "readme_help: $bare_ends lines of $readme do not end in CR LF" >&2; exit 1; }
# The lines after the title and its underline, up to the closing rule.
from_readme=$(tr -d '\r' <"$readme" | awk -v title="$title" '
  $0 == title { getline; inside = 1; next }
  inside && /^-+$/ { exit }
  inside { print }')
[ -n "$from_readme" ] || { echo "readme_help: no \"$title\" section in $readme" >&2; exit 1; }
from_program=$("$@" "$program" --help | tr -d '\r')
if [ "$from_readme" != "$from_program" ]; then
  echo "readme_help: the help in $readme differs from $program --help:" >&2
  diff <(echo "$from_program") <(echo "$from_readme") >&2 || true
  exit 1
fi
echo "readme_help: the README's help is the program's ($(wc -l <<<"$from_program") lines)"
