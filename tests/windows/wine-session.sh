#!/bin/sh
# Runs a command in a Wine session of its own: a private Wine prefix (created on first use, never
# ~/.wine), a private Xvfb display, no debug output, no prompts to install Mono or Gecko. Every
# Windows program the command starts under Wine shares the session's server and display; the
# session's Wine processes are ended when the command ends.
#
#   wine-session.sh --prefix DIR COMMAND [ARGUMENT...]
set -u
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" != "--prefix" ] || [ $# -lt 3 ]; then
  echo "usage: wine-session.sh --prefix DIR COMMAND [ARGUMENT...]" >&2
  exit 2
fi
prefix=$2
shift 2

for program in wine wineserver wineboot; do
  if ! command -v "$program" >/dev/null 2>&1; then
    # Debian keeps the server outside the search path.
    if [ "$program" = wineserver ] && [ -x /usr/lib/wine/wineserver ]; then
      continue
    fi
    echo "wine-session.sh: $program is missing (scripts/install-deps.sh installs Wine)" >&2
    exit 1
  fi
done
wineserver=$(command -v wineserver 2>/dev/null || echo /usr/lib/wine/wineserver)

mkdir -p "$prefix" || exit 1
WINEPREFIX=$(cd "$prefix" && pwd)
WINEARCH=win64
WINEDEBUG=-all
# No dialogs offering to download Mono and Gecko, and no menu entries or file
# associations written into the desktop of the machine.
WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
# Wine turns Windows file names into Unix ones through the locale's character set: under the C
# locale (no LANG, as in cron or env -i) names beyond ASCII cannot be made. C.UTF-8 is always
# there, whatever the caller's environment.
LANG=C.UTF-8
LC_ALL=C.UTF-8
export LANG LC_ALL
unset LANGUAGE

if [ -z "${ORVELLE_WINE_DISPLAY:-}" ]; then
  # One session at a time per prefix, each on a display of its own.
  exec 8>"$WINEPREFIX.lock"
  flock 8
  ORVELLE_WINE_DISPLAY=1 exec "$here/../app/with-display.sh" "$here/wine-session.sh" \
    --prefix "$WINEPREFIX" "$@"
fi

if [ ! -f "$WINEPREFIX/.orvelle-ready" ]; then
  echo "wine-session.sh: creating the Wine prefix $WINEPREFIX" >&2
  wineboot --init </dev/null >"$WINEPREFIX.log" 2>&1
  "$wineserver" -w
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-session.sh: wineboot did not create the prefix:" >&2
    cat "$WINEPREFIX.log" >&2
    exit 1
  fi
  touch "$WINEPREFIX/.orvelle-ready"
fi

ORVELLE_WINE_SESSION=$WINEPREFIX
export ORVELLE_WINE_SESSION
"$@" </dev/null
status=$?
"$wineserver" -k 2>/dev/null
exit "$status"
