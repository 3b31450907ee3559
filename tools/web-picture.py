#!/usr/bin/python3
"""web-picture.py SITE OUT.png [KEY...]: the reader's page in a headless Chromium after some
keys (page key names: ArrowDown, Enter, PageDown, ...), as the README shows it.

SITE is the browser build's site (build/web/site). The window is just big enough for the
screen at 9 x 16 pixels a cell and the lines under it.
"""

import base64
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    site_dir, out, keys = sys.argv[1], sys.argv[2], sys.argv[3:]
    binary = devtools.find_browser()
    if binary is None:
        print("no headless Chromium: apt-get install chromium-headless-shell", file=sys.stderr)
        return 1
    site = devtools.Site(site_dir)
    browser = devtools.Browser(binary, width=760, height=520)
    try:
        browser.call("Page.navigate", url=site.url)
        browser.wait_for("window.vesk && window.vesk.state === 'waiting'")
        for count, key in enumerate(keys, 1):
            browser.press(key)
            browser.wait_for("window.vesk.state === 'waiting' && window.vesk.keysRead === %d"
                             % count)
        shot = browser.call("Page.captureScreenshot", format="png")
        with open(out, "wb") as picture:
            picture.write(base64.b64decode(shot["data"]))
    finally:
        browser.close()
        site.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
