#!/bin/sh
# Callgrind's instructions per key for vesk on the terminal host, in a pseudo-terminal in
# 256-colour mode: a run with 20 Down and 20 PgDn keys and one with 120 of each, the
# difference over the 200 keys between them. Most of it is the frame diff.
# Usage: bench/terminal-instructions-per-key.sh [BUILD_DIR]   (default build/release)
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
exec valgrind --tool=callgrind --callgrind-out-file=$work/callgrind.%p "$vesk"
WRAPPER
chmod +x "$work/vesk"

# Instructions of one run with $1 keys of each kind.
instructions() {
    rm -f "$work"/callgrind.*
    "$bench" keys --vesk "$work/vesk" --keys "$1" >/dev/null
    count=$(sed -n 's/^summary: *//p' "$work"/callgrind.* 2>/dev/null | head -1)
    if [ -z "$count" ]; then
        echo "callgrind gave no count for vesk with $1 keys of each kind" >&2
        exit 1
    fi
    echo "$count"
}
few=$(instructions 20)
many=$(instructions 120)
echo "$few $many" | awk '{
    printf "terminal host: %d instructions with 40 keys, %d with 240: %.0f a key\n",
        $1, $2, ($2 - $1) / 200 }'
