#!/usr/bin/python3
"""The reader's page in a headless Chromium, checked against vesk-shot.

usage: BrowserTest.py CASE SITE VESK_SHOT

SITE is the built site (build/web/site); VESK_SHOT the headless host's screen after some keys
(tools/Shot.cpp), run in SITE, where the page's issue is. A case sends keys or touches, waits
until the program waits for a key with nothing queued, takes a screenshot of the canvas and
compares every cell's background colour and the ink of its glyph with the headless screen
after the same keys. Exits 77 (skipped) when the site or the browser is missing, unless
VESK_WEB_TESTS_REQUIRED is set (CI): there that is a failure.
"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

SKIP = 77
COLUMNS, ROWS = 80, 25

# The 16 text colours after a mode set, as the VGA's DAC shows them.
VGA = [(0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
       (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
       (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
       (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF)]

# Page keys and the vesk-shot names of the same keys.
SHOT_NAMES = {"ArrowUp": "Up", "ArrowDown": "Down", "Home": "Home", "End": "End",
              "PageUp": "PgUp", "PageDown": "PgDn", "Enter": "Enter", "Escape": "Escape"}


def headless_screen(shot, site, keys):
    names = [SHOT_NAMES.get(key, key) for key in keys]
    result = subprocess.run([shot, site] + names, stdout=subprocess.PIPE, check=False)
    if len(result.stdout) != COLUMNS * ROWS * 2:
        raise AssertionError("vesk-shot gave %d bytes" % len(result.stdout))
    return result.stdout


def allowed_looks(character, attribute):
    """The colour sets a cell may show: one for each half of the blink when it blinks."""
    background = VGA[(attribute >> 4) & 7]
    ink = VGA[attribute & 15]
    blank = character in (0x00, 0x20, 0xFF) or ink == background
    if blank:
        shown = {background}
    elif character == 0xDB:
        shown = {ink}
    else:
        shown = {background, ink}
    looks = [frozenset(shown)]
    if attribute & 0x80:
        looks.append(frozenset({background}))
    return looks


class Page:
    def __init__(self, browser, site):
        self.browser = browser
        self.site = site
        self.keys_sent = 0

    def open(self):
        self.browser.call("Page.navigate", url=self.site.url)
        self.settle()

    def settle(self, what="the program to wait for a key"):
        self.browser.wait_for(
            "window.vesk && window.vesk.state === 'waiting' && window.vesk.keysRead === %d"
            % self.keys_sent, what=what)

    def press(self, *keys):
        for key in keys:
            self.browser.press(key)
            self.keys_sent += 1
        self.settle("the program to take %d keys" % self.keys_sent)

    def canvas(self):
        return self.browser.evaluate(
            "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
            " return [r.x, r.y, r.width, r.height]; })()")

    def cells_differing(self, screen, cursor):
        """The cells whose colours on the canvas are not those of `screen`, as lines; the
        cell at `cursor` (column, row), when given, shows the cursor in its ink as well."""
        x, y, width, height = self.canvas()
        if width % COLUMNS or height % ROWS:
            return ["the canvas is %gx%g, not whole cells" % (width, height)]
        png = self.browser.screenshot((x, y, width, height))
        cell_width, cell_height = png.width // COLUMNS, png.height // ROWS
        wrong = []
        for row in range(ROWS):
            for column in range(COLUMNS):
                at = (row * COLUMNS + column) * 2
                character, attribute = screen[at], screen[at + 1]
                found = frozenset(png.pixel(column * cell_width + dx, row * cell_height + dy)
                                  for dy in range(cell_height) for dx in range(cell_width))
                looks = allowed_looks(character, attribute)
                if cursor == (column + 1, row + 1):
                    looks = [frozenset({VGA[(attribute >> 4) & 7], VGA[attribute & 15]})]
                if found not in looks:
                    wrong.append("row %d column %d: %02Xh in %02Xh shows %s, not %s" % (
                        row + 1, column + 1, character, attribute,
                        sorted(found)[:4], " or ".join(str(sorted(look)) for look in looks)))
        return wrong


def check_screen(page, shot, keys, cursor=None):
    wrong = page.cells_differing(headless_screen(shot, page.site.folder, keys), cursor)
    if wrong:
        raise AssertionError("after %s, %d cells differ from vesk-shot:\n  %s" % (
            " ".join(keys) or "no keys", len(wrong), "\n  ".join(wrong[:12])))


def case_menu(page, shot):
    page.open()
    check_screen(page, shot, [])
    # The slide-in's 26 frames at 70 Hz take 371 ms; its last frame comes 25 frame periods
    # after the first, which the retrace clock gives at once when the video mode is set. Only
    # that lower bound is checked: a busy machine makes the key wait later, never earlier,
    # but a clock that ran ahead of the retrace would make it earlier.
    took = page.browser.evaluate("window.vesk.firstWaitMs - window.vesk.screenTakenMs")
    if took < 25 * 1000 / 70:
        raise AssertionError("the slide-in took %.0f ms, not 371" % took)


def case_section_at_ratio_2(page, shot):
    # Two device pixels to a CSS pixel, as on most phones and many laptops: the cells are
    # 18 x 32 device pixels, every one the same, and the glyphs are drawn at that size.
    page.browser.call("Emulation.setDeviceMetricsOverride", width=1024, height=768,
                      deviceScaleFactor=2, mobile=False)
    page.open()
    size = page.browser.evaluate("[document.getElementById('screen').width,"
                                 " document.getElementById('screen').height]")
    if size != [80 * 18, 25 * 32]:
        raise AssertionError("the canvas is %r device pixels, not 1440 x 800" % size)
    page.press("Enter")
    check_screen(page, shot, ["Enter"])


def case_section(page, shot):
    page.open()
    page.press("Enter")
    check_screen(page, shot, ["Enter"])


def case_art_page_down(page, shot):
    # The art of the month is the seventh row of the menu.
    keys = ["ArrowDown"] * 6 + ["Enter", "PageDown"]
    page.open()
    page.press(*keys)
    check_screen(page, shot, keys)


def case_end_and_again(page, shot):
    page.open()
    page.press("Enter", "Escape")
    page.browser.press("Escape")
    page.browser.wait_for("window.vesk.state === 'ended'", what="the end of the program")
    text = page.browser.evaluate(
        "(() => { const end = document.getElementById('end');"
        " return end.hidden ? '' : end.innerText; })()")
    if "exit code 205" not in text or "Start again" not in text:
        raise AssertionError("the end text is %r" % text)
    # Starting again is a new program, which shows the menu as at the first start.
    page.browser.evaluate("document.getElementById('again').click()")
    page.keys_sent = 0
    page.settle("the program started again")
    check_screen(page, shot, [])


def case_touch(page, shot):
    page.browser.call("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=1)
    page.open()
    x, y, width, height = page.canvas()
    middle = x + width / 2
    # A tap opens the first section.
    page.browser.touch([(middle, y + height / 2)])
    page.keys_sent += 1
    page.settle("the tap")
    check_screen(page, shot, ["Enter"])
    # A short swipe up scrolls a line, a long one a page.
    page.browser.touch([(middle, y + height * 0.6), (middle, y + height * 0.55),
                        (middle, y + height * 0.5)])
    page.keys_sent += 1
    page.settle("the short swipe")
    check_screen(page, shot, ["Enter", "ArrowDown"])
    page.browser.touch([(middle, y + height * 0.9), (middle, y + height * 0.6),
                        (middle, y + height * 0.3)])
    page.keys_sent += 1
    page.settle("the long swipe")
    check_screen(page, shot, ["Enter", "ArrowDown", "PageDown"])
    shown = page.browser.evaluate(
        "getComputedStyle(document.getElementById('keys')).display !== 'none'")
    if not shown:
        raise AssertionError("the row of keys does not show on a touch screen")


def case_break_while_drawing(page, shot):
    # q opens a section and lets it be watched as it is drawn; a Ctrl-C meanwhile ends the
    # program as DOS's break does, with exit code 255, as on the headless host.
    page.open()
    page.browser.press("q")
    page.browser.press_ctrl("c")
    page.browser.wait_for("window.vesk.state === 'ended'", what="the break to end the program")
    code = page.browser.evaluate("window.vesk.exitCode")
    headless = subprocess.run([shot, page.site.folder, "q", "\x03"], stdout=subprocess.DEVNULL,
                              check=False).returncode
    if code != 255 or headless != 255:
        raise AssertionError("Ctrl-C ended the page with %r, the headless host with %r" % (
            code, headless))


def case_missing_issue(page, shot):
    # A site without its issue: the program says so on its screen, as on a PC, and ends with
    # the cursor on again, under the message.
    with tempfile.TemporaryDirectory() as folder:
        for name in os.listdir(page.site.folder):
            if name != "VESK-01.DAT":
                shutil.copy(os.path.join(page.site.folder, name), folder)
        site = devtools.Site(folder)
        site.folder = folder
        try:
            page.browser.call("Page.navigate", url=site.url)
            page.browser.wait_for("window.vesk && window.vesk.state === 'ended'",
                                  what="the end of the program")
            text = page.browser.evaluate("document.getElementById('below').innerText")
            if "exit code 205" not in text or "VESK-01.DAT" not in text:
                raise AssertionError("the text under the screen is %r" % text)
            page.site = site
            check_screen(page, shot, [], cursor=(1, 2))
        finally:
            site.close()


CASES = {"menu": case_menu, "missing-issue": case_missing_issue,
         "break-while-drawing": case_break_while_drawing,
         "section-at-ratio-2": case_section_at_ratio_2, "section": case_section, "art-page-down": case_art_page_down,
         "end-and-again": case_end_and_again, "touch": case_touch}


def skip(reason):
    if os.environ.get("VESK_WEB_TESTS_REQUIRED"):
        print("FAIL: %s, and the web tests are required here" % reason)
        return 1
    print("skipped: " + reason)
    return SKIP


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in CASES:
        print(__doc__, file=sys.stderr)
        return 2
    case, folder, shot = sys.argv[1:]
    if not os.path.exists(os.path.join(folder, "index.html")):
        return skip("no web build at %s (it needs emscripten)" % folder)
    binary = devtools.find_browser()
    if binary is None:
        return skip("no headless Chromium (apt-get install chromium-headless-shell)")
    site = devtools.Site(folder)
    site.folder = folder
    browser = devtools.Browser(binary)
    try:
        CASES[case](Page(browser, site), shot)
    except (AssertionError, devtools.ProtocolError) as error:
        print("FAIL %s: %s" % (case, error))
        for event in browser.events:
            if event.get("method") in ("Runtime.exceptionThrown", "Runtime.consoleAPICalled"):
                print("  page:", str(event.get("params"))[:300])
        return 1
    finally:
        browser.close()
        site.close()
    print("ok %s" % case)
    return 0


if __name__ == "__main__":
    sys.exit(main())
