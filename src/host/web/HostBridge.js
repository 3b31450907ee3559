// The web host's calls into the page (WebHost.cpp declares them): each hands over to the
// page object the page gave the program when it started it (Module.page, vesk-page.js).
// vesk_page_wait and vesk_page_halt suspend the program (Asyncify) until the page wakes it.

mergeInto(LibraryManager.library, {
  vesk_page_layout: function (layout) {
    var now = Module['page'].layout();
    HEAP32[layout >> 2] = now.generation;
    HEAP32[(layout >> 2) + 1] = now.cellWidth;
    HEAP32[(layout >> 2) + 2] = now.cellHeight;
  },

  vesk_page_glyphs: function (texts, masks, cellWidth, cellHeight) {
    var list = [];
    for (var at = texts, i = 0; i < 256; ++i) {
      var text = UTF8ToString(at);
      list.push(text);
      at += lengthBytesUTF8(text) + 1;
    }
    var bytes = HEAPU8.subarray(masks, masks + 256 * cellWidth * cellHeight);
    Module['page'].glyphs(list, bytes, cellWidth, cellHeight);
  },

  vesk_page_show: function (pixels, width, height, x, y, rectWidth, rectHeight) {
    var bytes = new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4);
    Module['page'].show(bytes, width, height, x, y, rectWidth, rectHeight);
  },

  vesk_page_wait__deps: ['$Asyncify'],
  vesk_page_wait: function (untilMs, forKey) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['page'].wait(untilMs, forKey !== 0, wakeUp);
    });
  },

  vesk_page_take_key: function () {
    return Module['page'].takeKey();
  },

  vesk_page_take_break: function () {
    return Module['page'].takeBreak() ? 1 : 0;
  },

  vesk_page_tone: function (frequency) {
    Module['page'].tone(frequency);
  },

  vesk_page_bell: function () {
    Module['page'].bell();
  },

  vesk_page_end: function (exitCode, message, length) {
    Module['page'].end(exitCode, UTF8ToString(message, length));
  },

  vesk_page_screen_taken: function () {
    Module['page'].screenTaken();
  },

  vesk_page_halt__deps: ['$Asyncify'],
  vesk_page_halt: function () {
    return Asyncify.handleSleep(function () {});
  },
});
