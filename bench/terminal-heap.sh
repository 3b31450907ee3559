#!/bin/sh
# The real program's heap over a whole reading on the terminal host: vesk in a
# pseudo-terminal in 24-bit mode (`vesk-pty-bench reading`) under massif, its peak and what
# makes it up at the peak, by where it was allocated.
# Usage: bench/terminal-heap.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
bench=$build/bench/vesk-pty-bench
[ -x "$bench" ] || { echo "no $bench: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
vesk=$(cd "$build" && pwd)/vesk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/vesk" <<WRAPPER
#!/bin/sh
exec valgrind --tool=massif --massif-out-file=$work/massif.%p "$vesk"
WRAPPER
chmod +x "$work/vesk"
"$bench" reading --vesk "$work/vesk"
out=$(ls "$work"/massif.* | head -1)
[ -n "$out" ] || { echo "massif wrote nothing" >&2; exit 1; }
# The peak snapshot: useful heap and the allocator's own bytes, then its largest parts.
ms_print "$out" | awk '
    /Detailed snapshots:/ { if (match($0, /[0-9]+ \(peak\)/)) peak = substr($0, RSTART, RLENGTH - 7) + 0 }
    /^ *[0-9]+ +[0-9,]+ +[0-9,]+ +[0-9,]+ +[0-9,]+ +[0-9,]+$/ {
        inside = ($1 + 0 == peak)
        if (inside) printf "terminal host, whole reading: peak heap %s bytes (%s useful, %s the allocator'"'"'s)\n", $3, $4, $5
        next
    }
    inside && /^->/ { print "  " $0 }
    inside && /^-{10}/ { inside = 0 }'
