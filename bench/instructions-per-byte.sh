#!/bin/sh
# Callgrind instructions per input byte on about 1 MB of art, for the ANSI driver (raw and
# cooked) and for libvterm. Needs a build with -DVESK_BENCHMARKS=ON and valgrind.
# Usage: bench/instructions-per-byte.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
program=$build/bench/driver-instructions
[ -x "$program" ] || { echo "no $program: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }

# Instructions callgrind counts for one run of the program in mode $1.
instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$program" "$1" 2>&1 >/dev/null |
        sed -n 's/.*Collected : *//p'
}

bytes=$("$program" load)
base=$(instructions load)
for mode in raw cooked vterm; do
    total=$(instructions "$mode")
    awk -v mode="$mode" -v total="$total" -v base="$base" -v bytes="$bytes" 'BEGIN {
        printf "%-7s %6.1f instructions/byte (%d bytes)\n", mode, (total - base) / bytes, bytes }'
done
