#!/bin/sh
# vesk's ends for a failed allocation and for libstdc++'s faults: the terminal given back
# (its reset on standard output), one line on standard error, exit code 203 for memory, SIGABRT
# (134) for a fault; the nothrow allocation the program's own buffers use still returns null.
# Usage: CxxRuntime.sh PATH-TO-VESK-CXX-RUNTIME-PROBE
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
# A request no allocator can meet, and under AddressSanitizer a failure, not a report.
huge=4611686018427387904
export ASAN_OPTIONS=allocator_may_return_null=1
reset=$(printf '\033[?25h')

# check MODE NUMBER EXPECTED-STATUS EXPECTED-STDOUT EXPECTED-STDERR
check() {
    # Waited for as a background job, so that the shell's report of a signal ("Aborted") does
    # not land in the probe's standard error.
    "$probe" "$1" "$2" >"$dir/run.out" 2>"$dir/run.err" &
    wait $! 2>/dev/null
    status=$?
    out=$(cat "$dir/run.out")
    # Less AddressSanitizer's own notes ("==PID==WARNING: ... failed to allocate").
    err=$(grep -v '^==[0-9]*==' "$dir/run.err")
    if [ "$status" != "$3" ] || [ "$out" != "$4" ] || [ "$err" != "$5" ]; then
        echo "FAIL: $1 $2: status $status (expected $3)" >&2
        echo "  stdout: $(printf '%s' "$out" | od -An -c | tr -s ' \n' ' ')" >&2
        echo "  stderr: $err" >&2
        failures=$((failures + 1))
    fi
}

check new 64 0 "allocated 1" ""
check new "$huge" 203 "$reset" "vesk: out of memory"
check nothrow 64 0 "allocated" ""
check nothrow "$huge" 0 "null" ""
check length 100 0 "reserved 100" ""
check length 9223372036854775808 134 "$reset" "vesk: internal error: basic_string::_M_create"
check range 2 0 "value 7" ""
check range 7 134 "$reset" \
    "vesk: internal error: vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)"

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
