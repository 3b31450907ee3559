#!/bin/sh
# Makes every picture of the screen in the docs again: the whole program runs on the headless
# host (vesk-shot) in data/, on the bundled issue, and Debian's ansilove turns each screen into
# a PNG with the VGA font. Usage: tools/screen-pictures.sh [BUILD-DIRECTORY]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/release}
shot="$build/tools/vesk-shot"
if [ ! -x "$shot" ]; then
    echo "screen-pictures: no $shot; build first (make build-test)" >&2
    exit 1
fi
if ! command -v ansilove >/dev/null 2>&1; then
    echo "screen-pictures: ansilove is not installed (apt-get install ansilove)" >&2
    exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# picture NAME KEY...: the screen once the program waits after the keys.
picture() {
    name=$1
    shift
    "$shot" data "$@" >"$scratch/$name.bin"
    ansilove -q -c 80 "$scratch/$name.bin" -o "doc/pictures/$name.png" >/dev/null
    echo "doc/pictures/$name.png"
}

picture menu Down Down
picture info Enter
picture ansi-of-the-month Down Down Down Down Down Down Enter PgDn
