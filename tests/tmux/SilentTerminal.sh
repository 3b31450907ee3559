#!/bin/sh
# vesk on a terminal that never answers a cursor position request (a pty under script(1),
# which passes the requests on to nobody): it goes by the locale. Usage: SilentTerminal.sh VESK
set -u
vesk=$(realpath "$1")
data=$(realpath "$2")
if ! command -v script >/dev/null 2>&1; then
    echo "SKIP: script (util-linux) is not installed"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$data" "$work/VESK-01.DAT"
failures=0

# run_case LOCALE-SETTING EXPECTED-CODE EXPECTED-TEXT
run_case() {
    # An Escape typed ahead leaves the menu once it is up.
    (cd "$work" && printf '\033' | env -u LANG -u LC_ALL -u LC_CTYPE "$1" TERM=xterm \
        script -qec "$vesk" /dev/null >"$work/out" 2>&1)
    code=$?
    if [ "$code" -eq "$2" ] && grep -q "$3" "$work/out"; then
        echo "ok: $1 gives $2"
    else
        echo "FAILED: $1 gave $code, wanted $2 and \"$3\"; the output:"
        cat -v "$work/out" | sed 's/^/    | /'
        failures=$((failures + 1))
    fi
}

run_case LC_ALL=C 1 "the locale's character set is ANSI_X3.4-1968"
run_case LC_CTYPE=C.UTF-8 205 "1049l"

echo "$failures failed"
[ $failures -eq 0 ]
