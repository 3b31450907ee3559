#!/bin/sh
# Checks what a reader gets: builds vesk for packaging, installs it into a scratch prefix and
# looks for its three pieces (program, manual page, sample issue), renders the manual page with
# warnings on, builds the Debian package, unpacks it into a scratch root and runs its vesk in
# an empty directory inside a private tmux server, where it must say "VESK-01.DAT File Missing"
# and end with 205. As root it also installs the package with dpkg and removes it again.
#
# Usage: tools/check-package.sh [build directory, default build/package]
# VESK_DPKG_INSTALL=0 skips the dpkg install and removal.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/package}
jobs=$(nproc 2>/dev/null || echo 2)

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-package.XXXXXX")
tmux_socket="pkgcheck-$$"
installed_by_us=""
cleanup() {
    tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    # A killed server leaves its socket behind.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_socket"
    if [ -n "$installed_by_us" ]; then
        dpkg --purge vesk >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

fail() {
    echo "check-package: $*" >&2
    exit 1
}

# Runs program $1 in directory $2 inside a detached 80x25 tmux pane, as a reader would in a
# UTF-8 colour terminal; leaves the screen text in $work/pane and "exit=N" in $work/status.
run_in_terminal() {
    rm -f "$work/status" "$work/pane"
    cat >"$work/run.sh" <<'EOF'
cd "$1" || exit 1
"$2"
echo "exit=$?" >"$3.new" && mv "$3.new" "$3"
exec sleep 600
EOF
    LC_ALL=C.UTF-8 tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
        "env LC_ALL=C.UTF-8 COLORTERM=truecolor sh '$work/run.sh' '$2' '$1' '$work/status'"
    tries=0
    while [ ! -f "$work/status" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "$1 did not end within 10 seconds"
        sleep 0.1
    done
    tmux -L "$tmux_socket" capture-pane -p >"$work/pane"
    tmux -L "$tmux_socket" kill-server
}

# Runs vesk ($1) in an empty directory and checks the missing-file message and exit code.
check_missing_file() {
    mkdir -p "$work/empty"
    run_in_terminal "$1" "$work/empty"
    grep -q "VESK-01.DAT File Missing" "$work/pane" || {
        cat "$work/pane" >&2
        fail "$1 in an empty directory did not say \"VESK-01.DAT File Missing\""
    }
    [ "$(cat "$work/status")" = "exit=205" ] || fail "$1 in an empty directory: $(cat "$work/status"), not 205"
    echo "ok: $1 in an empty directory says \"VESK-01.DAT File Missing\" and ends with 205"
}

# Checks that addr2line names a source line in executable $1, as it must for a run-time
# error's place: main's offset is such a place.
check_line_table() {
    main_offset=$(nm "$1" | awk '$3 == "main" { print $1 }')
    [ -n "$main_offset" ] || fail "$1 has no symbol table"
    line=$(addr2line -e "$1" "0x$main_offset")
    case "$line" in
    *Main.cpp:[1-9]*) echo "ok: addr2line on $1 names $line" ;;
    *) fail "addr2line on $1 gives \"$line\", not a source line: is it stripped?" ;;
    esac
}

echo "-- build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESK_WERROR=ON -DVESK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target vesk

echo "-- cmake --install into a scratch prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for piece in bin/vesk share/man/man1/vesk.1 share/vesk/VESK-01.DAT; do
    [ -f "$prefix/$piece" ] || fail "cmake --install gave no $piece"
done
[ -x "$prefix/bin/vesk" ] || fail "the installed vesk is not executable"
cmp -s data/VESK-01.DAT "$prefix/share/vesk/VESK-01.DAT" || fail "the installed issue differs from data/VESK-01.DAT"
echo "ok: bin/vesk, share/man/man1/vesk.1, share/vesk/VESK-01.DAT"
check_line_table "$prefix/bin/vesk"

echo "-- manual page"
groff -ww -man -Tutf8 doc/vesk.1 >/dev/null 2>"$work/groff.err"
[ ! -s "$work/groff.err" ] || { cat "$work/groff.err" >&2; fail "groff warns about doc/vesk.1"; }
if man --help 2>/dev/null | grep -q -- --warnings; then
    MANPAGER=cat MANWIDTH=80 man --warnings -l doc/vesk.1 >/dev/null 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about doc/vesk.1"; }
fi
echo "ok: doc/vesk.1 renders without warnings"

echo "-- Debian package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null
set -- "$work"/deb/vesk_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no vesk_*.deb"; fi
deb=$1
dpkg-deb --info "$deb"
for field in Package Version Architecture Maintainer Section Depends Description; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "the package has no $field"
done
depends=$(dpkg-deb --field "$deb" Depends)
case ", $depends" in
*", libc6"*) ;;
*) fail "the package does not depend on libc6: $depends" ;;
esac
# vesk carries its own libstdc++ and libgcc (linked statically), so it needs neither package.
for library in libstdc++6 libgcc-s1; do
    case ", $depends" in
    *", $library"*) fail "the package depends on $library, which vesk links in: $depends" ;;
    esac
done
dpkg-deb --contents "$deb"

echo "-- the package unpacked into a scratch root"
root="$work/root"
dpkg-deb -x "$deb" "$root"
for piece in usr/bin/vesk usr/share/man/man1/vesk.1 usr/share/vesk/VESK-01.DAT; do
    [ -f "$root/$piece" ] || fail "the package has no /$piece"
done
cmp -s data/VESK-01.DAT "$root/usr/share/vesk/VESK-01.DAT" || fail "the packaged issue differs from data/VESK-01.DAT"
check_line_table "$root/usr/bin/vesk"
check_missing_file "$root/usr/bin/vesk"

if [ "${VESK_DPKG_INSTALL:-1}" = 0 ]; then
    echo "-- dpkg install and removal skipped (VESK_DPKG_INSTALL=0)"
elif [ "$(id -u)" -ne 0 ]; then
    echo "-- dpkg install and removal skipped (not root)"
elif dpkg-query -W -f='${Status}' vesk 2>/dev/null | grep -q ' installed$'; then
    echo "-- dpkg install and removal skipped (a vesk package is installed already)"
else
    echo "-- dpkg install and removal"
    installed_by_us=yes
    dpkg -i "$deb"
    [ "$(command -v vesk)" = /usr/bin/vesk ] || fail "after dpkg -i, vesk is not /usr/bin/vesk"
    [ -f /usr/share/vesk/VESK-01.DAT ] || fail "after dpkg -i, there is no /usr/share/vesk/VESK-01.DAT"
    man -w vesk >/dev/null || fail "after dpkg -i, man does not find vesk(1)"
    check_missing_file vesk
    dpkg --remove vesk
    if dpkg-query -W -f='${Status}' vesk 2>/dev/null | grep -q ' config-files$'; then
        dpkg --purge vesk
    fi
    installed_by_us=""
    for piece in /usr/bin/vesk /usr/share/man/man1/vesk.1 /usr/share/vesk; do
        [ ! -e "$piece" ] || fail "after dpkg --remove, $piece is still there"
    done
    ! dpkg-query -W -f='${Status}' vesk 2>/dev/null | grep -q ' installed$' || fail "vesk is still installed"
    echo "ok: the package installs and removes cleanly"
fi

echo "check-package: all checks passed"
