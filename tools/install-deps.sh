#!/bin/sh
# Installs the Debian packages vesk needs that are not installed yet; installs nothing when
# everything is there. One argument picks the set: run (build and start), test (also run the
# tests), web (the browser build), ci (also clang-format, the sanitizer, fuzzing, benchmark and
# packaging tools, the terminal emulators the X tests run, and the browser build and browser).
set -eu

run_packages="g++ cmake make"
test_packages="$run_packages libgtest-dev tmux"
# The terminal emulator tests: an X server, XTEST keys, screenshots, xterm with its bitmap
# fonts, xfce4-terminal (VTE) with a session bus and a monospace font, and kitty (its OpenGL
# from Mesa's software renderer).
x11_packages="xvfb xdotool imagemagick xfonts-base xterm xfce4-terminal dbus-daemon fonts-dejavu-core kitty libgl1-mesa-dri"
# The browser build: emscripten, the acorn its JavaScript optimiser needs, Debian's python3
# for its scripts, the font the page serves; the browser tests run a headless Chromium.
web_packages="cmake make emscripten node-acorn python3 fonts-dejavu-core"
ci_packages="$test_packages clang clang-format libclang-rt-14-dev libbenchmark-dev libvterm-dev valgrind less groff man-db dpkg-dev lintian $x11_packages $web_packages chromium-headless-shell"

case "${1:-test}" in
run) wanted=$run_packages ;;
test) wanted=$test_packages ;;
web) wanted=$web_packages ;;
ci) wanted=$ci_packages ;;
*) echo "usage: $0 run|test|web|ci" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    case "$status" in
    *" installed") ;;
    *) missing="$missing $package" ;;
    esac
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
    echo "vesk needs these packages:$missing (no apt-get here: install them by hand)" >&2
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "vesk needs these packages:$missing (run as root or install sudo)" >&2
    exit 1
fi
echo "Installing:$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $missing
