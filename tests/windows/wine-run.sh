#!/bin/sh
# Runs one Windows program under Wine: inside the Wine session of the command that started it
# when there is one (CTest through wine-session.sh), else in a session of its own.
#
#   wine-run.sh --prefix DIR PROGRAM.exe [ARGUMENT...]
set -u
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != "--prefix" ] || [ $# -lt 3 ]; then
  echo "usage: wine-run.sh --prefix DIR PROGRAM.exe [ARGUMENT...]" >&2
  exit 2
fi
prefix=$2
shift 2
if [ -n "${ORVELLE_WINE_SESSION:-}" ]; then
  exec wine "$@"
fi
exec "$here/wine-session.sh" --prefix "$prefix" wine "$@"
