#!/usr/bin/env bash
# Runs each libFuzzer target of BUILD/fuzz for SECONDS on a corpus seeded from
# the sample logs; the corpus grows in BUILD/fuzz-work and is kept between
# runs. An input that makes a target fail is left in BUILD/fuzz-work/<target>-crashes;
# copy it into tests/fuzz/regressions/<target>/ once fixed.
#
# Usage: run-fuzzers.sh BUILD SECONDS [TARGET...]   (targets: logline reader run)
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(logline reader run)
work="$build/fuzz-work"
samples=("$root/tests/report/data/small.log")
[[ -f "$root/examples/ftp.log" ]] && samples+=("$root/examples/ftp.log")

# The first 16 KiB of a sample, to keep the seeds small and fast.
head16k() { head -c 16384 "$1"; }

seed_logline() { # one seed per line, the first 400 lines of all samples
    local count=0 line
    for sample in "${samples[@]}"; do
        while IFS= read -r line && [[ $count -lt 400 ]]; do
            printf '%s' "${line%$'\r'}" >"$1/seed-$count"
            count=$((count + 1))
        done <"$sample"
    done
}

seed_reader() { # padding byte, operation count (top bit: gzip), operations, file
    local n=0
    for sample in "${samples[@]}"; do
        for header in '\x00\x00' '\x81\x06\x00\x00\x01\x00\x02\x00' '\x82\x84\x00\x05\x00\x00' '\x83\x00'; do
            { printf "$header"; head16k "$sample"; } >"$1/seed-$n"
            n=$((n + 1))
        done
    done
}

seed_run() { # ten setting bytes, then the log
    local n=0
    for sample in "${samples[@]}"; do
        # all sites, names, no date filter; one site with a date window; Stop at
        # the sixth line; the log grows; the log shrinks; the To date empty; padding
        for header in '\x07\x00\x07\x09\x16\x07\x0a\x16\x00\x00' \
            '\x02\x00\x07\x09\x16\x07\x0a\x16\x01\x00' \
            '\x0f\x05\x00\x00\x00\x00\x00\x00\x00\x00' \
            '\x15\x02\x00\x00\x00\x00\x00\x00\x00\x00' \
            '\x1d\x02\x00\x00\x00\x00\x00\x00\x00\x00' \
            '\x23\x00\x07\x09\x16\x00\x00\x00\x00\x00' \
            '\x07\x00\x00\x00\x00\x00\x00\x00\x00\xd6'; do
            { printf "$header"; head16k "$sample"; } >"$1/seed-$n"
            n=$((n + 1))
        done
    done
}

declare -A max_len=([logline]=8192 [reader]=20000 [run]=20000)
status=0
for target in "${targets[@]}"; do
    program="$build/fuzz/fuzz_$target"
    corpus="$work/$target-corpus"
    crashes="$work/$target-crashes"
    mkdir -p "$corpus" "$crashes" "$work/tmp"
    [[ -n "$(ls -A "$corpus")" ]] || "seed_$target" "$corpus"
    echo "== fuzz_$target for ${seconds}s (corpus $corpus)"
    if ! TMPDIR="$work/tmp" TZ=UTC "$program" "$corpus" -max_total_time="$seconds" \
        -max_len="${max_len[$target]}" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$crashes/" 2>"$work/$target.log"; then
        echo "fuzz_$target FAILED; input and log: $crashes, $work/$target.log" >&2
        tail -n 40 "$work/$target.log" >&2
        status=1
    else
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov:' "$work/$target.log" | tail -n 3
    fi
done
exit $status
