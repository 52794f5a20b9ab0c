#!/bin/sh
# Renders a web page in headless Chromium: a screenshot, and the page's DOM as
# the browser built it.
#
#   scripts/render-page.sh PAGE PNG [DOM] [WIDTH,HEIGHT]
#
# The browser starts with a fresh profile, asks no other address for anything
# of its own (no updates, sync or background requests) and leaves its sandbox
# only when run as root, where it would not start otherwise.
# CHROMIUM names the browser (default: chromium); RENDER_FLAGS adds flags of its own, such as
# --force-dark-mode for a reader who prefers dark colours.
set -eu
page=$(realpath "$1")
png=$2
dom=${3:-}
size=${4:-1100,1400}
browser=${CHROMIUM:-chromium}

profile=$(mktemp -d)
trap 'rm -rf "$profile"' EXIT
set -- --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
  --disable-component-update --disable-sync --disable-dev-shm-usage \
  --user-data-dir="$profile" --hide-scrollbars --window-size="$size"
[ "$(id -u)" -eq 0 ] && set -- "$@" --no-sandbox
# shellcheck disable=SC2086
[ -n "${RENDER_FLAGS:-}" ] && set -- "$@" $RENDER_FLAGS

# Without a D-Bus to talk to, the browser complains on standard error; what matters
# is the exit status and the files.
timeout 120 "$browser" "$@" --screenshot="$png" "file://$page" 2>"$profile/screenshot.log" ||
  { cat "$profile/screenshot.log" >&2; exit 1; }
[ -s "$png" ] || { cat "$profile/screenshot.log" >&2; exit 1; }
if [ -n "$dom" ]; then
  timeout 120 "$browser" "$@" --dump-dom "file://$page" >"$dom" 2>"$profile/dom.log" ||
    { cat "$profile/dom.log" >&2; exit 1; }
fi
