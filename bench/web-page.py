#!/usr/bin/python3
"""The reader's page in a headless Chromium: what it loads, how soon it shows, what it costs.

usage: bench/web-page.py [SITE] [LOADS]

SITE is the browser build's site (default build/web/site, from `cmake --preset web` and
`cmake --build --preset web`), served from localhost; LOADS page loads (default 10), each with
the browser's cache off, give the median and the worst of each time. Figures:

- bytes the page loads (every file of the site but the font's licence, which is only linked);
- first frame: from the start of navigation to the first frame on the canvas;
- slide-in: from the first frame to the program's first wait for a key, the menu's slide-in;
- key to frame: a keydown (Down in the menu) dispatched into the page until it returns, with
  the frame it draws (the program runs inside the key's event, so the frame is on the canvas
  before the next animation frame);
- idle: the page's main-thread task time over 3 s of the menu waiting for a key.
"""

import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import devtools  # noqa: E402


def main():
    site_dir = sys.argv[1] if len(sys.argv) > 1 else "build/web/site"
    loads = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    if not os.path.exists(os.path.join(site_dir, "index.html")):
        print("no site at %s: cmake --preset web && cmake --build --preset web" % site_dir)
        return 1
    binary = devtools.find_browser()
    if binary is None:
        print("no headless Chromium: apt-get install chromium-headless-shell")
        return 1
    loaded = sum(os.path.getsize(os.path.join(site_dir, name)) for name in os.listdir(site_dir)
                 if not name.endswith("LICENCE.txt"))
    print("bytes the page loads: %d (%.0f KB)" % (loaded, loaded / 1024))

    site = devtools.Site(site_dir)
    browser = devtools.Browser(binary)
    try:
        browser.call("Network.enable")
        browser.call("Network.setCacheDisabled", cacheDisabled=True)
        first_frames, slides, keys = [], [], []
        for _ in range(loads):
            browser.call("Page.navigate", url=site.url)
            state = browser.wait_for("window.vesk && window.vesk.state === 'waiting' && "
                                     "window.vesk.firstFrameMs !== null && window.vesk")
            first_frames.append(state["firstFrameMs"])
            slides.append(state["firstWaitMs"] - state["firstFrameMs"])
            keys.append(browser.evaluate(
                "(() => { const frames = window.vesk.frames; const start = performance.now();"
                " window.dispatchEvent(new KeyboardEvent('keydown', {key: 'ArrowDown'}));"
                " const took = performance.now() - start;"
                " return window.vesk.frames > frames ? took : -1; })()"))
        for name, values in (("first frame", first_frames), ("slide-in", slides),
                             ("key to frame", keys)):
            print("%-13s median %6.1f ms, worst %6.1f ms" % (name, statistics.median(values),
                                                               max(values)))
        browser.call("Performance.enable")
        before = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
        time.sleep(3)
        after = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
        print("idle: %.1f ms of main-thread tasks in 3 s" % (
            (after["TaskDuration"] - before["TaskDuration"]) * 1000))
    finally:
        browser.close()
        site.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
