#!/bin/sh
# Makes the picture of the web page shown in the README (docs/html-report.png):
# the report of the bundled sample with the downloaded files, rendered by
# headless Chromium as scripts/render-page.sh does it.
#
#   docs/html-report.sh [ORVELLE-CLI]     (default: build/orvelle-cli)
set -eu
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/orvelle-cli}")
workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
(cd examples && TZ=UTC "$cli" -q --save-names --format html -o "$workdir/report.html" ftp.log)
scripts/render-page.sh "$workdir/report.html" docs/html-report.png "" 1000,1250
echo "wrote docs/html-report.png"
