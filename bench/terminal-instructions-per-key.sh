#!/bin/sh
# Callgrind's instructions per key for vesk on the terminal host, in a pseudo-terminal in
# 256-colour mode, for Downs and for PgDns: a run with 20 keys and one with 120, the
# difference over the 100 keys between them (back Home where the view cannot move, which
# counts too). Most of it is the frame diff. Beside it, the same for less on the section's
# rendered text: `j` and space, back to the top with `g`.
# Usage: bench/terminal-instructions-per-key.sh [BUILD_DIR]   (default build/release)
set -eu
. "$(dirname "$0")/pty-under-valgrind.sh"
under callgrind

# Instructions of one run of $1 (keys or less-keys) with $3 keys of the moves $2.
instructions() {
    rm -f "$work"/callgrind.*
    "$bench" "$1" --vesk "$work/vesk" --less "$work/less" --moves "$2" --keys "$3" >/dev/null
    count=$(sed -n 's/^summary: *//p' "$work"/callgrind.* 2>/dev/null | head -1)
    if [ -z "$count" ]; then
        echo "callgrind gave no count for $1 with $3 keys ($2)" >&2
        exit 1
    fi
    echo "$count"
}
for moves in line page; do
    echo "$moves $(instructions keys $moves 20) $(instructions keys $moves 120)" \
        "$(instructions less-keys $moves 20) $(instructions less-keys $moves 120)"
done | awk '{
    vesk = ($3 - $2) / 100; less = ($5 - $4) / 100
    printf "%s: terminal host %.0f instructions a key (%d with 20 keys, %d with 120), " \
        "less %.0f (%d, %d): vesk/less %.2f\n", $1 == "line" ? "Down, j" : "PgDn, space",
        vesk, $2, $3, less, $4, $5, vesk / less
    all_vesk += vesk; all_less += less }
    END { printf "a key, the two alike: terminal host %.0f, less %.0f: vesk/less %.2f\n",
        all_vesk / 2, all_less / 2, all_vesk / all_less }'
