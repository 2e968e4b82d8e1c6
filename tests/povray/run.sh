#!/usr/bin/env bash
# Renders what huestrip-cli writes in Debian's POV-Ray 3.7 and checks that the
# scenes parse, render and show the sampled colours in ramp order.
# Usage: tests/povray/run.sh BUILD_DIR [--keep]
#   BUILD_DIR holds bin/huestrip-cli (and, built with the tests, the studio's
#   bin/huestrip-studio-probe); --keep leaves the temporary files.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ $# -lt 1 ]; then
  echo "usage: tests/povray/run.sh BUILD_DIR [--keep]" >&2
  exit 64
fi
cli=$1/bin/huestrip-cli
shift
if [ ! -x "$cli" ]; then
  echo "FAIL no huestrip-cli at $cli: build it first (cmake --build <dir>)" >&2
  exit 1
fi

missing=()
command -v povray >/dev/null || missing+=(povray)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "FAIL missing ${missing[*]}: install with 'apt-get install ${missing[*]}' as root" >&2
    exit 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

# The studio's default exports, when the build has the studio's probe.
studio=()
[ -x "$(dirname "$cli")/huestrip-studio-probe" ] && studio=(--studio "$(dirname "$cli")/huestrip-studio-probe")
exec python3 "$here/povray_check.py" "$cli" "${studio[@]}" "$@"
