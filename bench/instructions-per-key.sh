#!/bin/sh
# A whole reading on the headless host (bench/ReadingMemory.cpp): its peak heap and the
# allocations after start-up, then callgrind's instructions per key: the reading less the
# start-up and Escape alone, over the keys the reading adds.
# Usage: bench/instructions-per-key.sh [BUILD_DIR [ISSUE_DIR]]   (default build/release, data)
set -eu
build=${1:-build/release}
issue=${2:-}
program=$build/bench/reading-memory
[ -x "$program" ] || { echo "no $program: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

"$program" read $issue

# Instructions and keys read for one run in mode $1.
measure() {
    log=$(mktemp)
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$1" $issue \
        >"$log.out" 2>"$log"
    count=$(sed -n 's/.*Collected : *//p' "$log")
    keys=$(sed -n 's/.* \([0-9]*\) keys read.*/\1/p' "$log.out")
    rm -f "$log" "$log.out"
    if [ -z "$count" ] || [ -z "$keys" ]; then
        echo "callgrind could not run $program $1 (valgrind may not read its debug" \
            "information: clang 14 needs -gdwarf-4)" >&2
        exit 1
    fi
    echo "$count $keys"
}
start=$(measure start)
reading=$(measure read)
echo "$start $reading" | awk '{
    printf "instructions: start-up and Escape %d (%d key), whole reading %d (%d keys): %.0f a key\n",
        $1, $2, $3, $4, ($3 - $1) / ($4 - $2) }'
