#!/bin/sh
# Takes the screenshots of the desktop program shown in the README: the main
# dialog (docs/main-dialog.png) and the About box (docs/about-box.png), on a
# private Xvfb display with a window manager, so that the title bars show.
#
#   docs/screenshots.sh [PROGRAM]     (default: build/orvelle)
#
# Needs Xvfb, xdotool and ImageMagick's import; openbox draws the title bars
# (without it the pictures show the windows without their frames).
set -eu
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/orvelle}")
out=$(pwd)/docs

workdir=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>/dev/null &
xvfb=$!
cleanup() {
  [ -n "${app:-}" ] && kill "$app" 2>/dev/null
  [ -n "${wm:-}" ] && kill "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
while [ ! -s "$workdir/display" ]; do sleep 0.05; done
export DISPLAY=":$(head -n 1 "$workdir/display")" GDK_BACKEND=x11 NO_AT_BRIDGE=1
if command -v openbox >/dev/null 2>&1; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi

# The program as it opens in examples/, where "ftp.log" is the sample log.
(cd examples && exec "$program") &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Orvelle 1\.1$' | head -n 1)
sleep 1
import -frame -window "$window" "$out/main-dialog.png"

# The About box, through the context menu of the dialog's background.
xdotool mousemove --window "$window" 6 6 click 3
sleep 0.5
xdotool key Down Return
about=$(xdotool search --sync --onlyvisible --name '^About Orvelle$' | head -n 1)
sleep 1
import -frame -window "$about" "$out/about-box.png"
xdotool key Escape
echo "wrote docs/main-dialog.png and docs/about-box.png"
