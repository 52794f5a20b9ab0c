#!/usr/bin/env bash
# Times orvelle-cli against `wc -l` and an awk one-liner on one page-cached log of 1 GiB, on all
# processors, on one and two (taskset) and without a reader thread, times the window program's
# run on the same log against orvelle-cli's, times orvelle-cli on logs of other shapes, measures
# its peak memory on logs of different shapes, and runs the benchmark of file names chosen
# against the name table.
#
#   bench/compare.sh                  plain tables on standard output
#   bench/compare.sh --markdown       the "## Speed" section of README.md
#   bench/compare.sh --update-readme  the same, written into README.md in place of the old one
#                                     (the section "## Speed, measured by hand" after it stays)
#
# Environment:
#   ORVELLE_BUILD      build folder holding orvelle-cli and orvelle-genlog (default: build),
#                      and orvelle-bench-window when the desktop program is built
#   ORVELLE_BENCH_OUT  folder of the generated logs, kept for later runs (default: bench/out);
#                      a log is written again when orvelle-genlog is newer than it
#   REPEAT             runs of each command; the best is kept (default: 5)
#   ONE_CPU, TWO_CPUS  the processors of the rows on one and on two processors, as taskset -c
#                      takes them (default: 0 and 0,1)
#   NOTES              a remark for the README's section, such as how busy the machine was
#
# The logs (orvelle-genlog, seed 1, deterministic):
#   mixed        1 GiB, 8 sites, about 1000 clients at once, 2000 file names a site, 30 days;
#                and its first 128 MiB, to show that memory does not grow with the length
#   wide         1 GiB, 8 sites, about 500 clients at once, 20,000 file names in all, and a
#                fifth of the logins written after lines of other connections
#   open-100k    1 GiB, the mixed log's clients, three in ten of whom leave without a closing
#                line, so that about 100,000 connections are open at once (the server times
#                out the oldest beyond that)
#   never-close  a million connections that never close
#   distinct     one site whose downloads walk through 100,000 distinct file names
#
# All commands of one table read the same file from the page cache, one after the other in
# each round, and a command's time is the best of its rounds; its CPU time (user and system)
# is the median of its rounds. Peak memory is GNU time's maximum resident set size. The
# date-filtered run covers every day of the log, so that it counts the same lines as the
# unfiltered one and differs only by the date tests.
#
# The window program's row: orvelle-bench-window opens the real main dialog under a private
# Xvfb server (tests/app/with-display.sh; $DISPLAY when Xvfb is missing), checks "Save name
# of files", presses Start and times the run from the press to its end. Its peak memory is
# that of the whole program with the toolkit. Without orvelle-bench-window or a display the
# row is left out with a note.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ORVELLE_BUILD:-$root/build}
out=${ORVELLE_BENCH_OUT:-$root/bench/out}
repeat=${REPEAT:-5}
one_cpu=${ONE_CPU:-0}
two_cpus=${TWO_CPUS:-0,1}
mode=plain
case ${1:-} in
"") ;;
--markdown) mode=markdown ;;
--update-readme) mode=readme ;;
-h | --help)
  sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'
  exit 0
  ;;
*)
  echo "compare.sh: unknown option $1 (try --help)" >&2
  exit 2
  ;;
esac

export LC_ALL=C TZ=UTC
cli=$build/orvelle-cli
genlog=$build/orvelle-genlog
window=$build/orvelle-bench-window
bench=$build/orvelle-bench
with_display=$root/tests/app/with-display.sh
gnutime=/usr/bin/time
for program in "$cli" "$genlog"; do
  [ -x "$program" ] || {
    echo "compare.sh: $program is missing; build first (make build)" >&2
    exit 1
  }
done
[ -x "$gnutime" ] || {
  echo "compare.sh: GNU time is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
}
(( BASH_VERSINFO[0] >= 5 )) || {
  echo "compare.sh: needs bash 5 (EPOCHREALTIME)" >&2
  exit 1
}

mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/orvelle-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

say() { echo "$*" >&2; }

# The mixed log's days, for the date filter: every day from the first to the last.
start_day=07/07/1997
days=30
last_day=$(date -u -d "1997-07-07 + $((days - 1)) days" +%m/%d/%Y)
mixed_options=(--seed 1 --sites 8 --open 1000 --files 2000 --start "$start_day" --days "$days")
wide_options=(--seed 1 --sites 8 --open 500 --files 2500 --late-logins 200 --start "$start_day"
  --days "$days")
open_options=("${mixed_options[@]}" --abandon 300 --max-open 100000)

# generate NAME OPTIONS...: the path of the log orvelle-genlog writes with OPTIONS, kept in
# $out/NAME.log together with the options that wrote it.
generate() {
  local name=$1
  shift
  local log=$out/$name.log
  if [ ! -s "$log" ] || [ "$genlog" -nt "$log" ] ||
    [ "$(cat "$out/$name.options" 2>/dev/null)" != "$*" ]; then
    say "generating $log ($*)"
    "$genlog" "$@" -o "$log.partial"
    mv "$log.partial" "$log"
    echo "$*" >"$out/$name.options"
  fi
  echo "$log"
}

# Reads files into the page cache, and warns when they cannot all stay there.
page_cache() {
  local bytes
  bytes=$(stat -c %s "$@" | awk '{ n += $1 } END { printf "%.0f\n", n }')
  local available
  available=$(awk '/^MemAvailable:/ { printf "%.0f\n", $2 * 1024 }' /proc/meminfo)
  if [ "$bytes" -gt "$available" ]; then
    say "warning: $bytes bytes of logs, $available bytes of memory available: not all cached"
  fi
  cat "$@" >/dev/null
  cat "$@" >/dev/null
}

# run_once OUT_PREFIX COMMAND...: one run; writes seconds to OUT_PREFIX.s, peak KiB to .kb.
run_once() {
  local prefix=$1
  shift
  local begin=$EPOCHREALTIME
  if ! "$gnutime" -v -o "$prefix.time" "$@" >/dev/null 2>"$prefix.err"; then
    say "failed: $*"
    cat "$prefix.err" "$prefix.time" >&2
    exit 1
  fi
  local end=$EPOCHREALTIME
  awk -v b="$begin" -v e="$end" 'BEGIN { printf "%.6f\n", e - b }' >>"$prefix.s"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$prefix.time" >>"$prefix.kb"
  awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.6f\n", t }' "$prefix.time" \
    >>"$prefix.cpu"
}

# best FILE / median FILE: of the numbers in FILE, one a line.
best() { sort -g "$1" | head -n 1; }
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
peak_mib() { sort -g "$1" | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }'; }

# What a user might write instead: the bytes of each transfer line ("sec - N bytes") summed
# per local address of its connection, with the connections followed by their numbers.
# shellcheck disable=SC2016
awk_program='/Local address/{s=$NF;sub(/\)/,"",s);c[$5]=s} /successfully \(/{t[c[$5]]+=$(NF-1)} /Closing connection/{delete c[$5]} END{for(s in t)print s,t[s]/1048576" MB"}'
awk_name=$(basename "$(readlink -f "$(command -v awk)")")

# --- The speed table: the 1 GiB mixed log. --------------------------------------------------

mixed=$(generate mixed-1G "${mixed_options[@]}" --size 1G)
mixed_bytes=$(stat -c %s "$mixed")
load=$(cut -d ' ' -f 1-3 /proc/loadavg) # before the timings: other work on the machine
say "reading $mixed into the page cache"
page_cache "$mixed"
mixed_lines=$(wc -l <"$mixed")

labels=(
  "wc -l"
  "awk one-liner ($awk_name)"
  "orvelle-cli -q --save-names"
  "orvelle-cli -q --save-names --from $start_day --to $last_day"
  "taskset -c $two_cpus orvelle-cli -q --save-names (two processors)"
  "taskset -c $one_cpu orvelle-cli -q --save-names (one processor)"
  "ORVELLE_READER_THREADS=0 orvelle-cli -q --save-names (no reader thread)"
)

# The window program, when it can run here: one try on a small log first.
window_label="window program, Save name of files (Start to end of run)"
window_skipped=""
if [ ! -x "$window" ]; then
  window_skipped="$window is missing (the desktop program is not built)"
elif ! command -v Xvfb >/dev/null 2>&1 && [ -z "${DISPLAY:-}" ]; then
  window_skipped="no Xvfb and no X display"
else
  "$genlog" "${mixed_options[@]}" --size 64K -o "$work/small.log"
  if ! "$with_display" "$window" --save-names "$work/small.log" "$work/window.txt" \
    >/dev/null 2>"$work/window-try.err"; then
    window_skipped="orvelle-bench-window failed on a small log: $(head -n 1 "$work/window-try.err")"
  fi
fi
if [ -z "$window_skipped" ]; then
  labels+=("$window_label")
else
  say "window program left out: $window_skipped"
fi
# speed_command I: runs command I of the speed table once.
speed_command() {
  case $1 in
  0) run_once "$work/c0" wc -l "$mixed" ;;
  1) run_once "$work/c1" awk "$awk_program" "$mixed" ;;
  2) run_once "$work/c2" "$cli" -q --save-names -o "$work/report.txt" "$mixed" ;;
  3) run_once "$work/c3" "$cli" -q --save-names --from "$start_day" --to "$last_day" \
    -o "$work/report.txt" "$mixed" ;;
  4) run_once "$work/c4" taskset -c "$two_cpus" "$cli" -q --save-names -o "$work/report.txt" \
    "$mixed" ;;
  5) run_once "$work/c5" taskset -c "$one_cpu" "$cli" -q --save-names -o "$work/report.txt" \
    "$mixed" ;;
  6) run_once "$work/c6" env ORVELLE_READER_THREADS=0 "$cli" -q --save-names \
    -o "$work/report.txt" "$mixed" ;;
  7) window_once "$work/c7" ;;
  esac
}
# window_once OUT_PREFIX: one run of the window program; its own time of the run to .s.
window_once() {
  local prefix=$1
  if ! "$with_display" "$gnutime" -v -o "$prefix.time" \
    "$window" --save-names "$mixed" "$work/window.txt" >"$prefix.out" 2>"$prefix.err"; then
    say "failed: $window --save-names $mixed"
    cat "$prefix.err" "$prefix.time" >&2
    exit 1
  fi
  cat "$prefix.out" >>"$prefix.s"
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$prefix.time" >>"$prefix.kb"
  awk -F': ' '/User time|System time/ { t += $2 } END { printf "%.6f\n", t }' "$prefix.time" \
    >>"$prefix.cpu"
}
for ((round = 1; round <= repeat; round++)); do
  say "round $round of $repeat"
  for i in "${!labels[@]}"; do speed_command "$i"; done
done

wc_seconds=$(best "$work/c0.s")
cli_seconds=$(best "$work/c2.s")
filter_seconds=$(best "$work/c3.s")
filter_ratio=$(awk -v f="$filter_seconds" -v c="$cli_seconds" 'BEGIN { printf "%.2f", f / c }')
# Processor time with the reader threads that the machine gets against none (medians).
cpu_ratio=$(awk -v r="$(median "$work/c2.cpu")" -v n="$(median "$work/c6.cpu")" \
  'BEGIN { printf "%.2f", r / n }')
if [ -z "$window_skipped" ]; then
  window_seconds=$(best "$work/c7.s")
  window_ratio=$(awk -v w="$window_seconds" -v c="$cli_seconds" 'BEGIN { printf "%.2f", w / c }')
  # The same ratio within each round, where both ran one shortly after the other.
  paste "$work/c7.s" "$work/c2.s" | awk '{ printf "%.6f\n", $1 / $2 }' >"$work/window-ratio"
  round_ratio=$(median "$work/window-ratio" | awk '{ printf "%.2f", $1 }')
  window_note=$(
    awk -v w="$window_seconds" -v c="$cli_seconds" -v r="$window_ratio" -v m="$round_ratio" 'BEGIN {
      printf "Window program: %s times the time of orvelle-cli -q --save-names (best %.3f s", r, w
      printf " against best %.3f s; target at most 1.30); median ratio within a round %s.", c, m
      printf " Its time is that of orvelle-bench-window --save-names LOG REPORT: the real main"
      printf " dialog under a private X server, \"Save name of files\" checked, timed from the press"
      printf " of Start to the end of the run. Its memory includes that of the toolkit.\n"
    }' | fold -s -w 95 | sed 's/ *$//'
  )
else
  window_note="The window program has no row: $window_skipped."
fi

# speed_row I: label, best and median seconds, CPU seconds, MB/s, ratio to wc -l, peak memory.
speed_row() {
  local i=$1 b m
  b=$(best "$work/c$i.s")
  m=$(median "$work/c$i.s")
  awk -v l="${labels[$i]}" -v b="$b" -v m="$m" -v w="$wc_seconds" -v n="$mixed_bytes" \
    -v c="$(median "$work/c$i.cpu")" -v kb="$(peak_mib "$work/c$i.kb")" -v md="$mode" 'BEGIN {
      if (md == "plain")
        printf "%-72s %8.3f %8.3f %8.3f %8.0f %7.2f %9s\n", l, b, m, c, n / 1e6 / b, b / w, kb
      else
        printf "| %s | %.3f | %.3f | %.3f | %.0f | %.2f | %s |\n", l, b, m, c, n / 1e6 / b, b / w, kb
    }'
}

# --- The shapes table: orvelle-cli on logs of other shapes, on all, two and one processors. --

wide=$(generate wide-1G "${wide_options[@]}" --size 1G)
open_log=$(generate open-100k-1G "${open_options[@]}" --size 1G)
shape_logs=("$mixed" "$wide" "$open_log")
shape_labels=(
  "mixed (the log above)"
  "about 500 connections open at once, 20,000 file names, 8 sites, wider interleaving"
  "about 100,000 connections open at once (clients that leave without a closing line)"
)
say "reading the logs of other shapes into the page cache"
page_cache "$wide" "$open_log"
# The mixed log's figures are those of the speed table: wc -l, all, two and one processors.
for i in 0 2 4 5; do cp "$work/c$i.s" "$work/s0-$i.s"; done
for ((round = 1; round <= repeat; round++)); do
  say "shapes round $round of $repeat"
  for j in 1 2; do
    log=${shape_logs[$j]}
    run_once "$work/s$j-0" wc -l "$log"
    run_once "$work/s$j-2" "$cli" -q --save-names -o "$work/report.txt" "$log"
    run_once "$work/s$j-4" taskset -c "$two_cpus" "$cli" -q --save-names -o "$work/report.txt" "$log"
    run_once "$work/s$j-5" taskset -c "$one_cpu" "$cli" -q --save-names -o "$work/report.txt" "$log"
  done
done
cp "$work/c2.kb" "$work/s0-2.kb"
mixed_per_byte=$(awk -v s="$(best "$work/c2.s")" -v n="$mixed_bytes" 'BEGIN { printf "%.12f", s / n }')

# shape_row J: label, bytes, wc -l, orvelle-cli on all, two and one processors with their
# ratios to wc -l, the cost per byte on all processors against the mixed log's, peak memory.
shape_row() {
  local j=$1 log=${shape_logs[$1]}
  awk -v l="${shape_labels[$j]}" -v n="$(stat -c %s "$log")" -v w="$(best "$work/s$j-0.s")" \
    -v a="$(best "$work/s$j-2.s")" -v t="$(best "$work/s$j-4.s")" -v o="$(best "$work/s$j-5.s")" \
    -v p="$mixed_per_byte" -v kb="$(peak_mib "$work/s$j-2.kb")" -v md="$mode" 'BEGIN {
      if (md == "plain")
        printf "%-84s %11d %6.3f %6.3f %5.2f %6.3f %5.2f %6.3f %5.2f %5.2f %7s\n", l, n, w, a, a / w,
          t, t / w, o, o / w, a / n / p, kb
      else
        printf "| %s | %d | %.3f | %.3f (%.2f) | %.3f (%.2f) | %.3f (%.2f) | %.2f | %s |\n", l, n, w,
          a, a / w, t, t / w, o, o / w, a / n / p, kb
    }'
}

# --- The memory table: orvelle-cli on logs of different shapes. -----------------------------

mixed_small=$(generate mixed-128M "${mixed_options[@]}" --size 128M)
never_close=$(generate never-close-1M --seed 1 --never-close --connections 1000000)
distinct=$(generate distinct-100k --seed 1 --distinct-files 100000)
memory_logs=("$mixed_small" "$mixed" "$never_close" "$distinct")
memory_labels=(
  "mixed, first 128 MiB"
  "mixed, 1 GiB"
  "1,000,000 connections that never close"
  "one site, 100,000 distinct file names"
)
say "reading the other logs into the page cache"
page_cache "$mixed_small" "$never_close" "$distinct"
for ((round = 1; round <= repeat; round++)); do
  say "memory round $round of $repeat"
  for i in "${!memory_logs[@]}"; do
    run_once "$work/m$i" "$cli" -q --save-names -o "$work/report.txt" "${memory_logs[$i]}"
  done
done

memory_row() {
  local i=$1 log=${memory_logs[$1]}
  awk -v l="${memory_labels[$i]}" -v n="$(stat -c %s "$log")" -v b="$(best "$work/m$i.s")" \
    -v kb="$(peak_mib "$work/m$i.kb")" -v md="$mode" 'BEGIN {
      if (md == "plain")
        printf "%-42s %14d %8.3f %8.0f %9s\n", l, n, b, n / 1e6 / b, kb
      else
        printf "| %s | %d | %.3f | %.0f | %s |\n", l, n, b, n / 1e6 / b, kb
    }'
}

# --- File names chosen against the name table's hash. --------------------------------------

names_note=""
if [ -x "$bench" ]; then
  say "benchmark of chosen file names (orvelle-bench --benchmark_filter=^Names/)"
  "$bench" --benchmark_filter='^Names/' --benchmark_repetitions="$repeat" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv >"$work/names.csv" \
    2>"$work/names.err" || {
    say "failed: $bench"
    cat "$work/names.err" >&2
    exit 1
  }
  # The medians: name,iterations,real_time,... with the name "Names/KIND/real_time_median",
  # or "Names/KIND/real_time" for a single repetition.
  awk -F, '$1 ~ /\/real_time(_median)?"?$/ { n = $1; gsub(/"/, "", n);
    sub(/\/real_time(_median)?$/, "", n); print n, $3 }' "$work/names.csv" >"$work/names.txt"
else
  names_note="$bench is missing (the benchmarks are not built)"
fi
chosen_names_text="20,000"
names_time() { awk -v n="$1" '$1 == n { print $2 }' "$work/names.txt"; }
names_row() {
  local name=$1 label=$2
  awk -v l="$label" -v t="$(names_time "Names/$name")" -v o="$(names_time Names/ordinary)" \
    -v md="$mode" 'BEGIN {
      if (md == "plain")
        printf "%-86s %9.1f %6.2f\n", l, t, t / o
      else
        printf "| %s | %.1f | %.2f |\n", l, t, t / o
    }'
}
names_rows() {
  names_row ordinary "ordinary names"
  names_row craftedForFormerHash "names chosen to share slots under the table's former fixed hash"
  names_row craftedForKnownKey "names chosen to share slots under the keyed hash with a known key"
  names_row craftedForKnownKey/keyKnown "the same, had the run that known key (not so: each run draws its own)"
}

# --- Output. ---------------------------------------------------------------------------------

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
machine="$(nproc) CPUs, ${cpu:-unknown CPU}, $memory RAM, $(uname -sr), load average $load"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no -- src 2>/dev/null)" ]; then
  commit="$commit with uncommitted changes in src/"
fi
built="${build_type:-unknown} build, commit $commit"

plain_report() {
  echo "machine: $machine"
  echo "programs: $build ($built)"
  echo "log: $mixed, $mixed_bytes bytes, $mixed_lines lines (orvelle-genlog ${mixed_options[*]} --size 1G)"
  echo "page-cached; best and median of $repeat runs; MB = 10^6 bytes"
  echo
  printf "%-72s %8s %8s %8s %8s %7s %9s\n" command "best s" "median s" "CPU s" "MB/s" "x wc -l" \
    "peak MiB"
  for i in "${!labels[@]}"; do speed_row "$i"; done
  echo
  echo "orvelle-cli -q --save-names by log shape: best s (ratio to wc -l of the same log);"
  echo "per byte: cost per byte on all processors against the mixed log's (target at most 1.5)"
  printf "%-84s %11s %6s %12s %12s %12s %5s %7s\n" log bytes "wc -l" "all" "two" "one" \
    "/byte" "MiB"
  for j in "${!shape_logs[@]}"; do shape_row "$j"; done
  echo
  echo "date filter overhead: $filter_ratio (filtered / unfiltered orvelle-cli; target at most 1.20)"
  echo "processor time with reader threads: $cpu_ratio (CPU s against no reader thread; target at most 1.30)"
  echo "$window_note"
  echo
  echo "orvelle-cli -q --save-names, peak memory by log (target: under 16 MiB on the 1 GiB log):"
  printf "%-42s %14s %8s %8s %9s\n" log bytes "best s" "MB/s" "peak MiB"
  for i in "${!memory_logs[@]}"; do memory_row "$i"; done
  echo
  if [ -z "$names_note" ]; then
    echo "orvelle-bench Names/: median ms of a run with file names counted, ratio to ordinary names"
    names_rows
  else
    echo "no benchmark of chosen file names: $names_note"
  fi
}

markdown_report() {
  local notes_text="" names_section
  if [ -n "${NOTES:-}" ]; then
    notes_text=$'\n\n'$(echo "Notes: $NOTES" | fold -s -w 98 | sed 's/ *$//')
  fi
  if [ -z "$names_note" ]; then
    names_section=$(
      cat <<EOF2
File names come from the clients, who may choose them to share the slots of the name table.
Each run hashes the names (and the sites' addresses, once there are more than eight sites) with
SipHash-1-3 under a key of its own from the system's random source, so that names chosen in
advance share no more slots than any others. (With the table's former fixed hash, the log of
names chosen against it took 0.29 s against 0.01 s for ordinary names, measured once with the
former program.)
\`orvelle-bench --benchmark_filter=^Names/\` runs whole analyses, file names counted, of a log of one
site that downloads ${chosen_names_text} names five times each, and gives the median of $repeat
repetitions (ms) and the ratio to ordinary names of the same lengths (target at most 2):

| names | ms | ratio |
| --- | ---: | ---: |
$(names_rows)
EOF2
    )
  else
    names_section="No benchmark of chosen file names: $names_note."
  fi
  cat <<EOF
## Speed

Measured by \`make bench\`, which runs \`bench/compare.sh\`; \`bench/compare.sh --update-readme\`
measures again and rewrites this section (\`bench/compare.sh --help\` for its settings). Measurements
made by hand (the bare program, the design tried and taken back, earlier trees) are in the next
section, which it leaves as it is.

- Machine: $machine.
- Programs: $built.
- Log: $mixed_bytes bytes, $mixed_lines lines, written by
  \`orvelle-genlog ${mixed_options[*]} --size 1G\`.
- Every command reads the same file from the page cache; best and median of $repeat runs;
  MB = 10^6 bytes.

| command | best s | median s | CPU s | MB/s | ratio to \`wc -l\` | peak RSS MiB |
| --- | ---: | ---: | ---: | ---: | ---: | ---: |
$(for i in "${!labels[@]}"; do speed_row "$i"; done)

CPU s is user and system time together, the median of the runs. The rows on one and two
processors keep the whole run on those processors, as a container or a small machine would.

orvelle-cli -q --save-names on logs of other shapes, each against \`wc -l\` of the same log (best
s and, in brackets, the ratio); "per byte" is the time per byte on all processors against that
of the mixed log:

| log | bytes | \`wc -l\` s | all processors | two processors | one processor | per byte | peak RSS MiB |
| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: |
$(for j in "${!shape_logs[@]}"; do shape_row "$j"; done)

The logs: \`orvelle-genlog ${wide_options[*]} --size 1G\` and
\`orvelle-genlog ${open_options[*]} --size 1G\`.

Date filter on (every day of the log, so that the same lines are counted): $filter_ratio times
the time without it.

Processor time (CPU s) of orvelle-cli -q --save-names on all processors, with the reader threads
that it starts there: $cpu_ratio times that of the run without one (ORVELLE_READER_THREADS=0;
target at most 1.30). On one processor it starts none.

$window_note

Where the time goes: \`wc -l\` only counts line ends, and most of its time is the kernel copying the
file; orvelle-cli pays the same copy, then decodes every line and keeps its tables. Reader
threads (one fewer than the processors, at most four, three where the names are counted, counted from the affinity mask and the
control group's limit; none on one) each take the next range of about 512 KiB of whole lines of the log, copy it
with a positioned read beside the other readers into a block of their own (a range ends at the
first line after its last 4 KiB, which one small read finds), mark its line ends in a bitmap, 32
bytes to a vector compare, and decode them: a line whose start has the server's usual layout
(tag, date, time, connection number) is checked in three vector compares and decoded in one
pass, each phrase looked for only where its first occurrence can stand; any other line goes
through the questions one by one, with the same answers. The reader also finds the login kind
of each line after a connection line and numbers the sent files' names in a table of its own.
The run's thread takes the blocks in the order of the log and counts every line by the one rule
from the records alone: the look-ahead after a connection, the connections by number in an
open-addressing table of eight-byte entries, the sites' and days' figures and the summary, every
sum in the order of the log. The names that it counted go back with the block, eight bytes each,
to their reader, which counts them by number; the readers' counts are merged into the sites at
the end. Where the run would wait for its next block, it reads and decodes the next one itself,
as a reader of its own. Readers read into their own blocks again: the kernel's copy into a block that another
processor touched last costs several times that into one of its own. More than four readers
gain no time here: the run's own thread, which counts every line, sets the pace. A
mapped file instead of the kernel's copy would save that copy, but a file that shrinks while it
is mapped faults on every thread that reads it. The ratios move with how busy the machine is
and with the processors the threads land on.$notes_text

The awk one-liner sums the bytes of the transfer lines per local address of their connection:

\`\`\`sh
awk '$awk_program' LOG
\`\`\`

Peak memory of \`orvelle-cli -q --save-names\` by log:

| log | bytes | best s | MB/s | peak RSS MiB |
| --- | ---: | ---: | ---: | ---: |
$(for i in "${!memory_logs[@]}"; do memory_row "$i"; done)

$names_section

\`build/orvelle-bench\` (Google Benchmark) times the hot paths one by one: line decoding,
reading, accumulation, whole runs, the two scale cases with their fitted complexity, and the
chosen file names above.
EOF
}

case $mode in
plain) plain_report ;;
markdown) markdown_report ;;
readme)
  readme=$root/README.md
  markdown_report >"$work/section.md"
  # The old section runs from its heading to the next heading of the same level.
  awk -v section="$work/section.md" '
    /^## / { if (skipping) skipping = 0 }
    /^## Speed$/ { while ((getline line < section) > 0) print line; print ""; skipping = 1; done = 1; next }
    !skipping { print }
    END { if (!done) { print ""; while ((getline line < section) > 0) print line } }
  ' "$readme" >"$work/README.md"
  # Drops the blank line that would end the file when the section was the last one.
  sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/README.md" >"$readme"
  echo "README.md: section \"## Speed\" written" >&2
  mode=plain
  plain_report >&2
  ;;
esac
