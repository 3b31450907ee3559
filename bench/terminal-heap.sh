#!/bin/sh
# The real program's heap over a whole reading on the terminal host: vesk in a
# pseudo-terminal in 24-bit mode (`vesk-pty-bench reading`) under massif, its peak and what
# makes it up at the peak, by where it was allocated. Beside it, less's peak over 100 `j`
# and 100 spaces on the longest section's rendered text (`vesk-pty-bench less-keys`).
# Usage: bench/terminal-heap.sh [BUILD_DIR]   (default build/release)
set -eu
. "$(dirname "$0")/pty-under-valgrind.sh"
under massif

# The peak snapshot of the massif output of $1: useful heap and the allocator's own bytes,
# then (with $2 set) its largest parts.
peak() {
    out=$(ls "$work"/massif."$1".* 2>/dev/null | head -1)
    [ -n "$out" ] || { echo "massif wrote nothing for $1" >&2; exit 1; }
    ms_print "$out" | awk -v what="$3" -v parts="$2" '
        /Detailed snapshots:/ { if (match($0, /[0-9]+ \(peak\)/)) peak = substr($0, RSTART, RLENGTH - 7) + 0 }
        /^ *[0-9]+ +[0-9,]+ +[0-9,]+ +[0-9,]+ +[0-9,]+ +[0-9,]+$/ {
            inside = ($1 + 0 == peak)
            if (inside) printf "%s: peak heap %s bytes (%s useful, %s the allocator'"'"'s)\n", what, $3, $4, $5
            next
        }
        parts && inside && /^->/ { print "  " $0 }
        inside && /^-{10}/ { inside = 0 }'
}
"$bench" reading --vesk "$work/vesk"
peak vesk 1 "terminal host, whole reading"
"$bench" less-keys --less "$work/less" --keys 100 >/dev/null
peak less "" "less, 100 j and 100 spaces"
