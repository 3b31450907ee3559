#!/bin/sh
# vesk-assemble: colour codes become the shortest SGR changes, sections are padded to their
# line counts, and each source line that would not draw as one row is refused by file and line.
# Usage: Assemble.sh PATH-TO-VESK-ASSEMBLE
set -u
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

# assemble HEADER-TEXT [SECTION12-TEXT]: every other section empty.
assemble() {
    printf '%s' "$1" >"$dir/header.txt"
    printf '%s' "${2:-}" >"$dir/12.txt"
    : >"$dir/empty.txt"
    "$tool" "$dir/out.DAT" "$dir/header.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/12.txt" \
        "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" \
        2>"$dir/error.txt"
}

fail() {
    echo "FAIL: $1" >&2
    failures=$((failures + 1))
}

# Yellow block on black, then on blue a blank that keeps the bold yellow, back to plain.
assemble "$(printf '@X1E\342\226\210a @X07b@@\n')"
first=$(head -c 23 "$dir/out.DAT" | od -An -v -tx1 | tr -d ' \n')
[ "$first" = "1b5b313b33336ddb1b5b34346d61201b5b306d62400d0a" ] || fail "colour codes: $first"
lines=$(tr -cd '\n' <"$dir/out.DAT" | wc -c)
[ "$lines" -eq 525 ] || fail "1 header line, 8 markers and 516 section lines expected, not $lines"
grep -q '^\*\*\*-\[contributers' "$dir/out.DAT" || fail "the marker of section 12"

# refused SOURCE-TEXT MESSAGE [SECTION12-TEXT]
refused() {
    if assemble "$1" "${3:-}"; then
        fail "accepted: $2"
    elif [ "$(cat "$dir/error.txt")" != "vesk-assemble: $2" ]; then
        fail "expected '$2', got '$(cat "$dir/error.txt")'"
    fi
}
eighty=$(printf '%080d' 0)
refused "ok
$eighty" "$dir/header.txt:2: 80 glyphs wide; 79 fit on a row"
refused "@Xg0" "$dir/header.txt:1: a colour code is @X and two hex digits (background, foreground); write @@ for a plain @"
refused "a@" "$dir/header.txt:1: a colour code is @X and two hex digits (background, foreground); write @@ for a plain @"
refused "$(printf 'a\tb')" "$dir/header.txt:1: control character U+0009"
refused "$(printf '5 \342\202\254')" "$dir/header.txt:1: no CP437 glyph for U+20AC"
refused "$(printf '\303(')" "$dir/header.txt:1: broken UTF-8"
refused "$(printf '@X1Fa@X2Fa%.0s' $(seq 30))" "$dir/header.txt:1: 366 bytes with its colours; the reader keeps 255"
refused "" "$dir/12.txt: 15 lines; the viewer reads 14" "$(seq 15)"
rm -f "$dir/header.txt"
if "$tool" "$dir/out.DAT" "$dir/header.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" \
    "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" "$dir/empty.txt" 2>"$dir/error.txt"; then
    fail "a missing source was accepted"
fi
[ "$(cat "$dir/error.txt")" = "vesk-assemble: $dir/header.txt: cannot read it" ] || fail "missing source: $(cat "$dir/error.txt")"

[ "$failures" -eq 0 ]
