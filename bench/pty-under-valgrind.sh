# Sourced by the scripts that run vesk and less in the pty bench under a valgrind tool:
# checks what they need, and sets `build`, `bench`, `work` (a folder removed at exit) and
# `under TOOL`, which makes $work/vesk and $work/less run the two under TOOL with their
# output in $work/TOOL.vesk.PID and $work/TOOL.less.PID.
build=${1:-build/release}
bench=$build/bench/vesk-pty-bench
[ -x "$bench" ] || { echo "no $bench: build with -DVESK_BENCHMARKS=ON" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
less=$(command -v less) || { echo "less is not installed" >&2; exit 1; }
vesk=$(cd "$build" && pwd)/vesk
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

under() {
    for name in vesk less; do
        eval program=\$$name
        cat >"$work/$name" <<WRAPPER
#!/bin/sh
exec valgrind --tool=$1 --$1-out-file=$work/$1.$name.%p "$program" "\$@"
WRAPPER
        chmod +x "$work/$name"
    done
}
