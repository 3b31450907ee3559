#!/bin/sh
# BuildSite.sh SOURCE: the browser build of SOURCE by its preset (`cmake --preset web`, then
# `cmake --build --preset web`) into SOURCE/build/web/site/, for the browser tests. Exits 77
# (skipped) where emscripten is missing, unless VESK_WEB_TESTS_REQUIRED is set (CI), where a
# missing emscripten is a failure.
set -u
source_dir=$1
if ! command -v em++ >/dev/null 2>&1; then
    if [ -n "${VESK_WEB_TESTS_REQUIRED:-}" ]; then
        echo "no emscripten (em++), and the web tests are required here" >&2
        exit 1
    fi
    echo "skipped: no emscripten (apt-get install emscripten node-acorn) for the browser build"
    exit 77
fi
cd "$source_dir" || exit 1
cmake --preset web >build-web-configure.log 2>&1 || {
    cat build-web-configure.log
    rm -f build-web-configure.log
    exit 1
}
rm -f build-web-configure.log
exec cmake --build --preset web
