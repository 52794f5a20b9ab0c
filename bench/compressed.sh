#!/usr/bin/env bash
# Times orvelle-cli on a compressed log against the decompressor's own tool on the same file
# (zcat, bzcat, xzcat, zstdcat into /dev/null), the two commands alternating in each round, and
# prints the best and median seconds of each and their ratio: reading a compressed log should
# cost little more than decompressing it.
#
#   bench/compressed.sh [SIZE]   SIZE of the plain log as orvelle-genlog --size takes it
#                                (default: 256M)
#
# Environment: ORVELLE_BUILD (default: build), ORVELLE_BENCH_OUT (default: bench/out), REPEAT
# (rounds, default: 5).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVELLE_BUILD:-$root/build}
out=${ORVELLE_BENCH_OUT:-$root/bench/out}
repeat=${REPEAT:-5}
size=${1:-256M}
case $size in -h | --help)
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
  ;;
esac
mkdir -p "$out"
log=$out/compressed-$size.log
[[ -s $log ]] || "$build/orvelle-genlog" --seed 1 --sites 8 --open 1000 --files 2000 \
  --start 07/07/1997 --days 30 --size "$size" >"$log"

seconds() { # the wall time of "$@" with its output thrown away
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
stats() { # best and median of the numbers on standard input
  sort -g | awk '{ v[NR] = $1 } END { printf "%.3f %.3f\n", v[1], v[int((NR + 1) / 2)] }'
}

printf '%-6s %12s %12s %10s %10s %10s %10s %7s\n' form bytes "plain MB" "tool best" "tool med" \
  "cli best" "cli med" ratio
for form in gzip bzip2 xz zstd; do
  case $form in
  gzip) tool=zcat ext=gz compress=(gzip -6 -c) ;;
  bzip2) tool=bzcat ext=bz2 compress=(bzip2 -9 -c) ;;
  xz) tool=xzcat ext=xz compress=(xz -6 -T1 -c) ;;
  zstd) tool=zstdcat ext=zst compress=(zstd -3 -q -c) ;;
  esac
  file=$log.$ext
  [[ -s $file && $file -nt $log ]] || "${compress[@]}" "$log" >"$file"
  tool_times=() cli_times=()
  for ((round = 0; round < repeat; round++)); do
    tool_times+=("$(seconds "$tool" "$file")")
    cli_times+=("$(seconds "$build/orvelle-cli" -q -o /dev/null "$file")")
  done
  read -r tool_best tool_median < <(printf '%s\n' "${tool_times[@]}" | stats)
  read -r cli_best cli_median < <(printf '%s\n' "${cli_times[@]}" | stats)
  printf '%-6s %12d %12.0f %10s %10s %10s %10s %7.2f\n' "$form" "$(stat -c %s "$file")" \
    "$(awk -v b="$(stat -c %s "$log")" 'BEGIN { print b / 1e6 }')" "$tool_best" "$tool_median" \
    "$cli_best" "$cli_median" "$(awk -v c="$cli_best" -v t="$tool_best" 'BEGIN { print c / t }')"
done
