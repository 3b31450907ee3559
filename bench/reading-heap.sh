#!/bin/sh
# The heap peak of the real program over a whole reading: vesk on the terminal host in a
# pseudo-terminal under massif (heap blocks only, no stacks), fed the keys of reading-memory's
# reading (vesk-pty-bench reading: every section opened, scrolled down by lines and back up by
# pages, Escape, and Escape out of the menu). Prints the program's exit, the peak, and the
# blocks that make it up (two levels of ms_print's tree at the peak, down to 1 %).
# Usage: bench/reading-heap.sh [BUILD_DIR]   (default build/release)
set -eu
build=${1:-build/release}
bench=$build/bench/vesk-pty-bench
[ -x "$bench" ] || { echo "no $bench: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
command -v ms_print >/dev/null || { echo "ms_print (valgrind) is not installed" >&2; exit 1; }
vesk=$(cd "$build" && pwd)/vesk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/vesk" <<WRAPPER
#!/bin/sh
exec valgrind --tool=massif --massif-out-file=$work/massif.out --peak-inaccuracy=0.1 "$vesk"
WRAPPER
chmod +x "$work/vesk"

"$bench" reading --vesk "$work/vesk"
[ -s "$work/massif.out" ] || { echo "massif wrote nothing" >&2; exit 1; }
# The peak snapshot: its heap bytes (what the program asked for) and the allocator's extra.
awk -F= '
    /^snapshot=/ { snapshot = $2 }
    /^mem_heap_B=/ { heap = $2 }
    /^mem_heap_extra_B=/ { extra = $2 }
    /^heap_tree=peak/ { peak_heap = heap; peak_extra = extra }
    END {
        printf "heap peak %d bytes (%.1f KB), and %d bytes of the allocator'"'"'s own\n",
            peak_heap, peak_heap / 1000, peak_extra
    }' "$work/massif.out"
# The blocks live at the peak, two levels of ms_print's tree (allocation site and its caller).
peak=$(ms_print "$work/massif.out" | sed -n 's/.*Detailed snapshots:.* \([0-9]*\) (peak).*/\1/p')
ms_print --threshold=1 "$work/massif.out" |
    awk -v peak="$peak" '$1 == peak && NF == 6 { shown = 1; next }
        shown && /^-----/ { exit }
        shown && (/^->/ || /^\| ->/) { print }' | cut -c1-160
