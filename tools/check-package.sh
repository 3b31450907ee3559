#!/bin/sh
# Checks what a reader gets. Builds vesk for packaging, installs it into a scratch prefix and
# looks for its pieces (program with its line table, manual page, licence, changelog, sample
# issue), renders the manual page with warnings on, builds the Debian packages (vesk and its
# debug package vesk-dbgsym) and has lintian judge both: any error or warning fails. Unpacks
# them into a scratch root, where vesk is stripped, depends on what dpkg-shlibdeps finds it
# needs, says "VESK-01.DAT File Missing" and ends with 205 in an empty directory (in a private
# tmux server), and a run-time error of its own (an unreadable VESK-01.DAT: 005) names a place
# that the debug package's file maps to its source line. As root it also installs vesk with
# dpkg, where addr2line on the installed vesk names no line until vesk-dbgsym is installed and
# then names that line, and removes both packages again.
#
# Usage: tools/check-package.sh [build directory, default build/package]
# VESK_DPKG_INSTALL=0 skips the dpkg install and removal.
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/package}
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
    echo "check-package: $*" >&2
    exit 1
}

for tool in lintian dpkg-shlibdeps dpkg-parsechangelog tmux groff readelf addr2line nm; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (tools/install-deps.sh ci)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-package.XXXXXX")
tmux_socket="pkgcheck-$$"
installed_by_us=""
cleanup() {
    tmux -L "$tmux_socket" kill-server 2>/dev/null || true
    # A killed server leaves its socket behind.
    rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$tmux_socket"
    if [ -n "$installed_by_us" ]; then
        dpkg --purge vesk-dbgsym vesk >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Root reads any file, so as root vesk meets its unreadable issue file as nobody, and the
# scratch directory lets nobody reach the unpacked program.
as_reader=""
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null 2>&1 || fail "setpriv (util-linux) is needed to run vesk as nobody"
    as_reader="setpriv --reuid=65534 --regid=65534 --clear-groups"
    chmod 711 "$work"
fi

# Runs the command $2... in directory $1 inside a detached 80x25 tmux pane, as a reader would
# in a UTF-8 colour terminal; leaves the screen text in $work/pane and "exit=N" in
# $work/status. The words of the command hold no spaces or quotes.
run_in_terminal() {
    rm -f "$work/status" "$work/pane"
    cat >"$work/run.sh" <<'END'
cd "$1" || exit 1
status=$2
shift 2
"$@"
echo "exit=$?" >"$status.new" && mv "$status.new" "$status"
exec sleep 600
END
    directory=$1
    shift
    LC_ALL=C.UTF-8 tmux -L "$tmux_socket" -f /dev/null new-session -d -x 80 -y 25 \
        "env LC_ALL=C.UTF-8 COLORTERM=truecolor sh '$work/run.sh' '$directory' '$work/status' $*"
    tries=0
    while [ ! -f "$work/status" ]; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || fail "$* did not end within 10 seconds"
        sleep 0.1
    done
    tmux -L "$tmux_socket" capture-pane -p >"$work/pane"
    tmux -L "$tmux_socket" kill-server
}

# Runs vesk ($1) in an empty directory and checks the missing-file message and exit code.
check_missing_file() {
    mkdir -p "$work/empty"
    run_in_terminal "$work/empty" "$1"
    grep -q "VESK-01.DAT File Missing" "$work/pane" || {
        cat "$work/pane" >&2
        fail "$1 in an empty directory did not say \"VESK-01.DAT File Missing\""
    }
    [ "$(cat "$work/status")" = "exit=205" ] || fail "$1 in an empty directory: $(cat "$work/status"), not 205"
    echo "ok: $1 in an empty directory says \"VESK-01.DAT File Missing\" and ends with 205"
}

# Runs vesk ($1) where VESK-01.DAT cannot be read, checks that it ends with run-time error 5,
# and leaves the place it names, as an address for addr2line, in $place.
run_time_error_place() {
    mkdir -p "$work/unreadable"
    cp data/VESK-01.DAT "$work/unreadable/VESK-01.DAT"
    chmod 0 "$work/unreadable/VESK-01.DAT"
    # shellcheck disable=SC2086
    run_in_terminal "$work/unreadable" $as_reader "$1"
    place=$(sed -n 's/.*Runtime error 005 at \([0-9A-F]\{4\}\):\([0-9A-F]\{4\}\)\..*/0x\1\2/p' "$work/pane")
    [ -n "$place" ] || {
        cat "$work/pane" >&2
        fail "$1 with an unreadable VESK-01.DAT did not say \"Runtime error 005 at XXXX:XXXX.\""
    }
    [ "$(cat "$work/status")" = "exit=5" ] || fail "$1 with an unreadable VESK-01.DAT: $(cat "$work/status"), not 5"
    echo "ok: $1 with an unreadable VESK-01.DAT ends with \"Runtime error 005\" at $place"
}

# Checks that addr2line on file $1 maps the place $2 of a failed read of the issue file to
# its source line.
check_error_line() {
    line=$(addr2line -e "$1" "$2")
    case "$line" in
    *DataFile.cpp:[1-9]*) echo "ok: addr2line -e $1 $2 names $line" ;;
    *) fail "addr2line -e $1 $2 gives \"$line\", not a line of DataFile.cpp" ;;
    esac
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
pieces="bin/vesk share/man/man1/vesk.1.gz share/doc/vesk/copyright share/doc/vesk/changelog.gz share/vesk/VESK-01.DAT"
for piece in $pieces; do
    [ -f "$prefix/$piece" ] || fail "cmake --install gave no $piece"
done
[ -x "$prefix/bin/vesk" ] || fail "the installed vesk is not executable"
cmp -s data/VESK-01.DAT "$prefix/share/vesk/VESK-01.DAT" || fail "the installed issue differs from data/VESK-01.DAT"
gzip -dc "$prefix/share/man/man1/vesk.1.gz" | cmp -s doc/vesk.1 - || fail "the installed vesk.1.gz is not doc/vesk.1"
gzip -dc "$prefix/share/doc/vesk/changelog.gz" | cmp -s doc/changelog - ||
    fail "the installed changelog.gz is not doc/changelog"
echo "ok: $pieces"
check_line_table "$prefix/bin/vesk"

echo "-- manual page"
groff -ww -man -Tutf8 doc/vesk.1 >/dev/null 2>"$work/groff.err"
[ ! -s "$work/groff.err" ] || { cat "$work/groff.err" >&2; fail "groff warns about doc/vesk.1"; }
if man --help 2>/dev/null | grep -q -- --warnings; then
    MANPAGER=cat MANWIDTH=80 man --warnings -l doc/vesk.1 >/dev/null 2>"$work/man.err"
    [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "man warns about doc/vesk.1"; }
fi
echo "ok: doc/vesk.1 renders without warnings"

echo "-- Debian packages"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/deb" >/dev/null
set -- "$work"/deb/vesk_*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no vesk_*.deb"; fi
deb=$1
set -- "$work"/deb/vesk-dbgsym_*.ddeb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no vesk-dbgsym_*.ddeb"; fi
ddeb=$1
dpkg-deb --info "$deb"
dpkg-deb --info "$ddeb"
for field in Package Version Architecture Maintainer Section Depends Description; do
    [ -n "$(dpkg-deb --field "$deb" "$field")" ] || fail "the package has no $field"
done
version=$(dpkg-deb --field "$deb" Version)
debug_depends=$(dpkg-deb --field "$ddeb" Depends)
[ "$debug_depends" = "vesk (= $version)" ] || fail "vesk-dbgsym depends on \"$debug_depends\", not \"vesk (= $version)\""
changelog_version=$(dpkg-parsechangelog -l doc/changelog -S Version)
[ "$changelog_version" = "$version" ] || fail "doc/changelog's latest entry is $changelog_version, the package $version"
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
dpkg-deb --contents "$ddeb"

echo "-- lintian"
# As root lintian says that it should not run as root; that line is no finding.
lintian --fail-on error,warning "$deb" "$ddeb" >"$work/lintian" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$work/lintian" || true
[ "${lintian_status:-0}" -eq 0 ] || fail "lintian finds errors or warnings (exit ${lintian_status})"
echo "ok: lintian reports no error or warning on either package"

echo "-- the packages unpacked into a scratch root"
# Laid out as a package's build tree, with its DEBIAN directory, where dpkg-shlibdeps expects
# the files it reads.
root="$work/tree/debian/vesk"
mkdir -p "$root"
: >"$work/tree/debian/control"
dpkg-deb --raw-extract "$deb" "$root"
dpkg-deb -x "$ddeb" "$root"
for piece in usr/bin/vesk usr/share/man/man1/vesk.1.gz usr/share/doc/vesk/copyright \
    usr/share/doc/vesk/changelog.gz usr/share/vesk/VESK-01.DAT; do
    [ -f "$root/$piece" ] || fail "the package has no /$piece"
done
cmp -s data/VESK-01.DAT "$root/usr/share/vesk/VESK-01.DAT" || fail "the packaged issue differs from data/VESK-01.DAT"
[ "$(readlink "$root/usr/share/doc/vesk-dbgsym")" = vesk ] || fail "/usr/share/doc/vesk-dbgsym is not a link to vesk"

shlibdeps=$(cd "$work/tree" && dpkg-shlibdeps -O debian/vesk/usr/bin/vesk | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibdeps" ] || fail "dpkg-shlibdeps finds no libraries for vesk"
[ "$depends" = "$shlibdeps" ] || fail "the package depends on \"$depends\", dpkg-shlibdeps says \"$shlibdeps\""
echo "ok: the package depends on $depends, as dpkg-shlibdeps says"

# The program is stripped, and its build id names the debug package's file.
binary="$root/usr/bin/vesk"
! readelf -S "$binary" | grep -q -e '\.debug_' -e '\.symtab' || fail "the packaged vesk is not stripped"
build_id=$(readelf -n "$binary" | sed -n 's/^ *Build ID: *\([0-9a-f]*\)$/\1/p')
[ -n "$build_id" ] || fail "the packaged vesk has no build id"
debug_file=$(echo "$build_id" | sed 's|^\(..\)\(.*\)$|usr/lib/debug/.build-id/\1/\2.debug|')
[ -f "$root/$debug_file" ] || fail "vesk-dbgsym has no /$debug_file for vesk's build id $build_id"
[ "$(dpkg-deb --field "$ddeb" Build-Ids)" = "$build_id" ] || fail "vesk-dbgsym's Build-Ids is not $build_id"
echo "ok: the packaged vesk is stripped; its build id $build_id names /$debug_file"

check_missing_file "$binary"
run_time_error_place "$binary"
check_error_line "$root/$debug_file" "$place"

if [ "${VESK_DPKG_INSTALL:-1}" = 0 ]; then
    echo "-- dpkg install and removal skipped (VESK_DPKG_INSTALL=0)"
elif [ "$(id -u)" -ne 0 ]; then
    echo "-- dpkg install and removal skipped (not root)"
elif dpkg-query -W -f='${Status}\n' vesk vesk-dbgsym 2>/dev/null | grep -q ' installed$'; then
    echo "-- dpkg install and removal skipped (a vesk package is installed already)"
else
    echo "-- dpkg install and removal"
    installed_by_us=yes
    dpkg -i "$deb"
    [ "$(command -v vesk)" = /usr/bin/vesk ] || fail "after dpkg -i, vesk is not /usr/bin/vesk"
    [ -f /usr/share/vesk/VESK-01.DAT ] || fail "after dpkg -i, there is no /usr/share/vesk/VESK-01.DAT"
    man -w vesk >/dev/null || fail "after dpkg -i, man does not find vesk(1)"
    check_missing_file vesk
    run_time_error_place vesk
    # Without the debug package there is no line to name; with it, binutils finds the debug
    # file by the build id.
    line=$(addr2line -e "$(command -v vesk)" "$place")
    case "$line" in
    *.cpp:*) fail "without vesk-dbgsym, addr2line names $line: is the installed vesk stripped?" ;;
    esac
    echo "ok: without vesk-dbgsym, addr2line -e \$(command -v vesk) $place gives $line"
    dpkg -i "$ddeb"
    [ -f "/$debug_file" ] || fail "after dpkg -i vesk-dbgsym, there is no /$debug_file"
    check_error_line "$(command -v vesk)" "$place"
    dpkg --remove vesk-dbgsym vesk
    if dpkg-query -W -f='${Status}\n' vesk vesk-dbgsym 2>/dev/null | grep -q ' config-files$'; then
        dpkg --purge vesk-dbgsym vesk
    fi
    installed_by_us=""
    for piece in /usr/bin/vesk /usr/share/man/man1/vesk.1.gz /usr/share/doc/vesk /usr/share/vesk \
        /usr/share/doc/vesk-dbgsym "/$debug_file"; do
        if [ -e "$piece" ] || [ -L "$piece" ]; then fail "after dpkg --remove, $piece is still there"; fi
    done
    ! dpkg-query -W -f='${Status}\n' vesk vesk-dbgsym 2>/dev/null | grep -q ' installed$' ||
        fail "vesk or vesk-dbgsym is still installed"
    echo "ok: the packages install and remove cleanly"
fi

echo "check-package: all checks passed"
