#!/bin/sh
# Takes the screenshots of the desktop program shown in the README: the main
# dialog (docs/main-dialog.png), the About box (docs/about-box.png) and the
# dialog in the middle of a long run (docs/long-run.png: the status with the
# line count in full, and the progress bar), on a
# private Xvfb display with a window manager, so that the title bars show.
#
#   docs/screenshots.sh [PROGRAM [GENLOG]]
#       (defaults: build/orvelle, build/orvelle-genlog)
#
# Needs Xvfb, xdotool and ImageMagick's import; openbox draws the title bars
# (without it the pictures show the windows without their frames).
set -eu
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/orvelle}")
genlog=$(realpath "${2:-build/orvelle-genlog}")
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
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null || true

# A long run: a log of 3 GB, its default name, Start, and the picture taken
# while the run reads it.
mkdir "$workdir/long"
"$genlog" --seed 1 --sites 8 --open 1000 --files 2000 --start 07/07/1997 --days 30 --size 3G \
  >"$workdir/long/ftp.log"
(cd "$workdir/long" && exec "$program") &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Orvelle 1\.1$' | head -n 1)
sleep 1
xdotool windowactivate --sync "$window" key Return
sleep "${LONG_RUN_WAIT:-0.6}"
import -frame -window "$window" "$out/long-run.png"
echo "wrote docs/main-dialog.png, docs/about-box.png and docs/long-run.png"
