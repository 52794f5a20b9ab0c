#!/bin/sh
# Takes docs/windows-dialog.png: the main dialog of the Windows program under Wine, on a private
# Xvfb display, in a desktop window of Wine's own (which draws the title bar that a window
# manager would). Run after `make windows`.
#
#   docs/windows-screenshot.sh [PROGRAM.exe]     (default: build-windows/orvelle.exe)
#
# Needs Wine, Xvfb and ImageMagick's import and convert.
set -eu
cd "$(dirname "$0")/.."
if [ "${1:-}" != "--inside" ]; then
  program=$(realpath "${1:-build-windows/orvelle.exe}")
  exec tests/windows/wine-session.sh --prefix "${ORVELLE_WINEPREFIX:-build-windows/wine}" "$0" --inside "$program"
fi
program=$2
out=$(pwd)/docs/windows-dialog.png

# The program as it opens in examples/, where "ftp.log" is the sample log.
cd examples
wine explorer /desktop=orvelle,820x470 "Z:$program" &
sleep 6
import -window root "$out.full.png"
kill $! 2>/dev/null || true
# The desktop without the black of the screen around it.
convert "$out.full.png" -trim +repage "$out"
rm -f "$out.full.png"
echo "wrote docs/windows-dialog.png"
