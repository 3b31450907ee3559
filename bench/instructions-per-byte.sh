#!/bin/sh
# Callgrind instructions per input byte on about 1 MB of each stream (the art of ../shared/art/,
# coloured lines, and short plain lines; each line of the last two scrolls the screen once), for
# the ANSI driver (raw and cooked) and for libvterm's screen layer, with libvterm's count over
# the cooked driver's.
# Needs a build with -DVESK_BENCHMARKS=ON and valgrind.
# Usage: bench/instructions-per-byte.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
program=$build/bench/driver-instructions
[ -x "$program" ] || { echo "no $program: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }

# Instructions callgrind counts for one run of the program on stream $1 in mode $2.
instructions() {
    count=$(valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$1" "$2" \
        2>&1 >/dev/null | sed -n 's/.*Collected : *//p')
    if [ -z "$count" ]; then
        echo "callgrind could not run $program $1 $2 (valgrind may not read its debug" \
            "information: clang 14 needs -gdwarf-4)" >&2
        exit 1
    fi
    echo "$count"
}

for stream in art lines short; do
    if ! bytes=$("$program" "$stream" load 2>/dev/null); then
        echo "$stream: skipped ($("$program" "$stream" load 2>&1 >/dev/null))"
        continue
    fi
    base=$(instructions "$stream" load)
    raw=$(instructions "$stream" raw)
    cooked=$(instructions "$stream" cooked)
    vterm=$(instructions "$stream" vterm)
    awk -v stream="$stream" -v bytes="$bytes" -v base="$base" -v raw="$raw" -v cooked="$cooked" \
        -v vterm="$vterm" 'BEGIN {
        r = (raw - base) / bytes; c = (cooked - base) / bytes; v = (vterm - base) / bytes
        printf "%-5s raw %5.1f  cooked %5.1f  libvterm %6.1f instructions/byte  libvterm/cooked %5.1fx  (%d bytes)\n",
            stream, r, c, v, v / c, bytes }'
done
