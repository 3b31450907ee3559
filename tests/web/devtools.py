"""A headless Chromium driven over its DevTools protocol on a pipe, and the site served to it.

The browser reads the protocol's JSON messages from its fd 3 and writes its own to fd 4, each
ended by a NUL byte (--remote-debugging-pipe). Only the standard library is used, so the tests
need nothing beyond Debian's python3 and chromium-headless-shell.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
import zlib

BROWSERS = ("chromium-headless-shell", "chromium", "chromium-browser")


def find_browser():
    for name in BROWSERS:
        path = shutil.which(name)
        if path:
            return path
    return None


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript"}

    def log_message(self, *args):
        pass


class Site:
    """The folder served on 127.0.0.1 at a free port, from a thread of this process."""

    def __init__(self, folder):
        handler = functools.partial(QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class ProtocolError(Exception):
    pass


class Browser:
    def __init__(self, binary, width=1024, height=768):
        self.profile = tempfile.mkdtemp(prefix="vesk-browser-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        arguments = [binary, "--headless", "--remote-debugging-pipe", "--disable-gpu",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height),
                     "about:blank"]
        if os.geteuid() == 0:
            arguments.insert(1, "--no-sandbox")  # the sandbox refuses to run as root

        def give_pipes():
            os.dup2(to_browser_read, 3)
            os.dup2(from_browser_write, 4)

        self.process = subprocess.Popen(arguments, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        preexec_fn=give_pipes, pass_fds=(3, 4))
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Runtime.enable")

    def close(self):
        try:
            self.call("Browser.close", in_session=False)
        except (OSError, ProtocolError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise ProtocolError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 16)
            if not chunk:
                raise ProtocolError("the browser closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, in_session=True, timeout=30, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if in_session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self.read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise ProtocolError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})
            self.events.append(answer)

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True)
        if "exceptionDetails" in result:
            raise ProtocolError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=15, what=None):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise ProtocolError("timed out waiting for " + (what or expression))
            time.sleep(0.02)

    def press(self, key):
        """A key pressed and let go, as the keyboard sends it: a named key or one character."""
        named = {"ArrowUp": 38, "ArrowDown": 40, "ArrowLeft": 37, "ArrowRight": 39,
                 "Home": 36, "End": 35, "PageUp": 33, "PageDown": 34, "Enter": 13,
                 "Escape": 27, "Tab": 9, "Backspace": 8}
        if key in named:
            down = {"type": "rawKeyDown", "key": key, "code": key,
                    "windowsVirtualKeyCode": named[key]}
            if key == "Enter":
                down.update(type="keyDown", text="\r")
        else:
            down = {"type": "keyDown", "key": key, "text": key,
                    "windowsVirtualKeyCode": ord(key.upper())}
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=down["key"],
                  windowsVirtualKeyCode=down["windowsVirtualKeyCode"])

    def press_ctrl(self, letter):
        """Ctrl and a letter, as the keyboard sends them."""
        code = ord(letter.upper())
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", key="Control", code="ControlLeft",
                  windowsVirtualKeyCode=17, modifiers=2)
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", key=letter,
                  code="Key" + letter.upper(), windowsVirtualKeyCode=code, modifiers=2)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=letter,
                  code="Key" + letter.upper(), windowsVirtualKeyCode=code, modifiers=2)
        self.call("Input.dispatchKeyEvent", type="keyUp", key="Control", code="ControlLeft",
                  windowsVirtualKeyCode=17)

    def touch(self, points):
        """One finger on the screen through `points` (x, y in CSS pixels), then lifted."""
        first, *rest = points
        self.call("Input.dispatchTouchEvent", type="touchStart",
                  touchPoints=[{"x": first[0], "y": first[1]}])
        for x, y in rest:
            self.call("Input.dispatchTouchEvent", type="touchMove",
                      touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def screenshot(self, clip):
        """The page's pixels in `clip` (x, y, width, height in CSS pixels) as a Png."""
        x, y, width, height = clip
        result = self.call("Page.captureScreenshot", format="png",
                           clip={"x": x, "y": y, "width": width, "height": height, "scale": 1})
        return Png(base64.b64decode(result["data"]))


class Png:
    """An 8-bit RGB or RGBA PNG without interlacing, as Chromium writes its screenshots."""

    def __init__(self, data):
        self.data = data
        if data[:8] != b"\x89PNG\r\n\x1a\n":
            raise ValueError("not a PNG")
        at = 8
        compressed = b""
        while at < len(data):
            length, kind = struct.unpack(">I4s", data[at:at + 8])
            body = data[at + 8:at + 8 + length]
            if kind == b"IHDR":
                self.width, self.height, depth, colour, _, _, interlace = struct.unpack(
                    ">IIBBBBB", body)
                if depth != 8 or colour not in (2, 6) or interlace:
                    raise ValueError("PNG kind not read here: depth %d colour %d" % (depth, colour))
                self.channels = 3 if colour == 2 else 4
            elif kind == b"IDAT":
                compressed += body
            at += 12 + length
        raw = zlib.decompress(compressed)
        stride = self.width * self.channels
        rows = []
        previous = bytearray(stride)
        for row in range(self.height):
            start = row * (stride + 1)
            kind = raw[start]
            line = bytearray(raw[start + 1:start + 1 + stride])
            c = self.channels
            for i in range(stride):
                left = line[i - c] if i >= c else 0
                up = previous[i]
                corner = previous[i - c] if i >= c else 0
                if kind == 1:
                    line[i] = (line[i] + left) & 0xFF
                elif kind == 2:
                    line[i] = (line[i] + up) & 0xFF
                elif kind == 3:
                    line[i] = (line[i] + (left + up) // 2) & 0xFF
                elif kind == 4:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    predictor = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                    line[i] = (line[i] + predictor) & 0xFF
            rows.append(bytes(line))
            previous = line
        self.rows = rows

    def pixel(self, x, y):
        at = x * self.channels
        return tuple(self.rows[y][at:at + 3])
