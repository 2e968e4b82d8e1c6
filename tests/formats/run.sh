#!/usr/bin/env bash
# Checks the files of huestrip-cli --format in the programs themselves:
# matplotlib, Blender, GIMP, GMT, headless Chromium and POV-Ray 3.8 (through
# HUESTRIP_POVRAY38). A program that is missing skips its checks with the
# reason; scripts/install-deps formats installs the Debian ones.
# Usage: tests/formats/run.sh BUILD_DIR [--keep]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ $# -lt 1 ]; then
  echo "usage: tests/formats/run.sh BUILD_DIR [--keep]" >&2
  exit 64
fi
cli=$1/bin/huestrip-cli
shift
if [ ! -x "$cli" ]; then
  echo "FAIL no huestrip-cli at $cli: build it first (cmake --build <dir>)" >&2
  exit 1
fi
exec python3 "$here/formats_check.py" "$cli" "$@"
