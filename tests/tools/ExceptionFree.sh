#!/bin/sh
# vesk carries none of libstdc++'s exception machinery: no throw, no personality routine, and
# above all no emergency pool, which would take 72 KB of heap as the program starts. Any of
# them defined or referenced fails. `-Wl,--trace-symbol=__cxa_allocate_exception` on vesk's
# link shows what brought one in.
# Usage: ExceptionFree.sh PATH-TO-VESK
set -u
vesk=$1
command -v nm >/dev/null 2>&1 || { echo "SKIP: nm is not installed"; exit 77; }
symbols=$(nm "$vesk") || { echo "FAIL: nm cannot read $vesk" >&2; exit 1; }
# A program without its symbol table would pass for nothing.
if ! printf '%s\n' "$symbols" | grep -q ' T main$'; then
    echo "FAIL: $vesk has no symbol table to look in" >&2
    exit 1
fi
found=$(printf '%s\n' "$symbols" | grep -E \
    ' (__cxa_allocate_exception|__cxa_throw|__cxa_rethrow|__gxx_personality_v0|_GLOBAL__sub_I_eh_alloc\.cc|_ZN12_GLOBAL__N_114emergency_poolE)$')
if [ -n "$found" ]; then
    echo "FAIL: $vesk has libstdc++'s exception machinery:" >&2
    printf '%s\n' "$found" | c++filt >&2
    exit 1
fi
echo "no exception machinery in $vesk"
