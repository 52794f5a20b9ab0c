#!/bin/sh
# Runs a command with an X display of its own: a private Xvfb server on a free
# display number, stopped again when the command ends. The window tests move
# the pointer and open windows, so they never use the desktop's display while
# Xvfb is at hand; without Xvfb they fall back to $DISPLAY.
#
#   with-display.sh COMMAND [ARGUMENT...]
set -u

# Listing the tests of a program needs no display.
for argument in "$@"; do
  [ "$argument" = "--gtest_list_tests" ] && exec "$@"
done

if command -v Xvfb >/dev/null 2>&1; then
  workdir=$(mktemp -d "${TMPDIR:-/tmp}/orvelle-x.XXXXXX") || exit 1
  # -displayfd: Xvfb picks a free display and writes its number once it
  # accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$workdir/display" 2>"$workdir/xvfb.log" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; rm -rf "$workdir"' EXIT
  trap 'exit 130' INT TERM
  tries=0
  while [ ! -s "$workdir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ "$tries" -ge 200 ]; then
      echo "with-display.sh: Xvfb did not start:" >&2
      cat "$workdir/xvfb.log" >&2
      exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
  done
  DISPLAY=":$(head -n 1 "$workdir/display")"
elif [ -z "${DISPLAY:-}" ]; then
  echo "with-display.sh: no X display and no Xvfb (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

export DISPLAY
export GDK_BACKEND=x11 # the tests warp the pointer, which only X11 allows
export NO_AT_BRIDGE=1  # no accessibility bus on a private display
unset WAYLAND_DISPLAY

"$@"
status=$?
exit "$status"
