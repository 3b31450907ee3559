// The page around the reader: it loads the program, its font and the issue, sizes the
// screen's canvas, draws the font's glyphs for the program's painter, turns keys and touches
// into PC keys, plays the speaker through Web Audio and says when the program has ended.
// window.vesk tells how far the reader is (tests and measurements read it).
'use strict';

(function () {
  const Columns = 80;
  const Rows = 25;
  // A VGA text cell, 9 x 16 pixels; the cells are drawn at a whole multiple of it.
  const BaseCellWidth = 9;
  const BaseCellHeight = 16;
  // DejaVu Sans Mono in em: ascent, descent, advance.
  const FontAscent = 1901 / 2048;
  const FontDescent = 483 / 2048;
  const FontAdvance = 1233 / 2048;
  const FontFamily = 'VeskMono';

  // PC codes: character code in the low byte, scan code in the high byte.
  const pc = (character, scan) => character | (scan << 8);
  const EnterKey = pc(13, 0x1c);
  const NamedKeys = {
    ArrowUp: pc(0, 72), ArrowDown: pc(0, 80), ArrowLeft: pc(0, 75), ArrowRight: pc(0, 77),
    Home: pc(0, 71), End: pc(0, 79), PageUp: pc(0, 73), PageDown: pc(0, 81),
    Enter: EnterKey, Escape: pc(27, 0x01), Backspace: pc(8, 0x0e), Tab: pc(9, 0x0f),
  };
  const CtrlCKey = pc(3, 0x2e);
  const BackTabKey = pc(0, 0x0f);

  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const below = document.getElementById('below');
  const keyRow = document.getElementById('keys');
  const endLine = document.getElementById('end');
  const endText = document.getElementById('end-text');
  const againButton = document.getElementById('again');
  const notice = document.getElementById('notice');

  const status = {
    state: 'loading',   // then running, waiting (for a key, nothing queued), ended
    keysRead: 0,
    exitCode: null,
    frames: 0,           // frames put on the canvas
    screenTakenMs: null, // page time the program set the video mode: its retrace clock's start
    firstFrameMs: null,  // page time of the first frame on the canvas
    firstWaitMs: null,   // page time the program first waited for a key
  };
  window.vesk = status;

  let keys = [];
  let wakeKeyWait = null;
  let layout = { generation: 0, cellWidth: BaseCellWidth, cellHeight: BaseCellHeight, ratio: 0 };
  let audio = null;
  let oscillator = null;

  // The keys the reader takes; everything else stays the browser's (Alt-Left, Ctrl-R, F5...).
  function pcKeyOf(event) {
    if (event.altKey || event.metaKey) {
      return 0;
    }
    if (event.ctrlKey) {
      return event.key === 'c' || event.key === 'C' ? CtrlCKey : 0;
    }
    if (event.key === 'Tab' && event.shiftKey) {
      return BackTabKey;
    }
    if (Object.prototype.hasOwnProperty.call(NamedKeys, event.key)) {
      return NamedKeys[event.key];
    }
    // A printable ASCII character; the program reads its character code only.
    if (event.key.length === 1 && event.key >= ' ' && event.key <= '~') {
      return event.key.charCodeAt(0);
    }
    return 0;
  }

  function queueKey(code) {
    keys.push(code);
    if (wakeKeyWait) {
      wakeKeyWait();
    }
  }

  // The cell size in device pixels. Where the device's pixel ratio is whole and the window
  // takes 9 x 16 CSS pixels a cell, the largest whole multiple of that which fits, so every
  // cell is a whole number of CSS pixels and of device pixels. Otherwise (a phone upright, a
  // ratio such as 1.5) the largest cell of whole device pixels that fits, as near 9 x 16 in
  // shape as whole pixels allow.
  function fitCells() {
    const ratio = window.devicePixelRatio || 1;
    const width = Math.max(1, document.documentElement.clientWidth - 16) * ratio;
    const height = Math.max(1, window.innerHeight - below.offsetHeight - 16) * ratio;
    let scale = Math.floor(Math.min(width / (Columns * BaseCellWidth),
                                    height / (Rows * BaseCellHeight)));
    if (Number.isInteger(ratio) && scale >= ratio) {
      scale -= scale % ratio;
      return { cellWidth: BaseCellWidth * scale, cellHeight: BaseCellHeight * scale, ratio };
    }
    let cellWidth = Math.max(3, Math.floor(width / Columns));
    let cellHeight = Math.floor(cellWidth * BaseCellHeight / BaseCellWidth);
    const tallest = Math.max(5, Math.floor(height / Rows));
    if (cellHeight > tallest) {
      cellHeight = tallest;
      cellWidth = Math.max(3, Math.floor(cellHeight * BaseCellWidth / BaseCellHeight));
    }
    return { cellWidth, cellHeight, ratio };
  }

  function followWindow() {
    if (status.state === 'ended') {
      return;  // nobody paints the canvas again: keep it as it is
    }
    const fit = fitCells();
    if (fit.cellWidth === layout.cellWidth && fit.cellHeight === layout.cellHeight &&
        fit.ratio === layout.ratio && layout.generation > 0) {
      return;
    }
    layout = { generation: layout.generation + 1, ...fit };
    canvas.width = Columns * fit.cellWidth;
    canvas.height = Rows * fit.cellHeight;
    canvas.style.width = (canvas.width / fit.ratio) + 'px';
    canvas.style.height = (canvas.height / fit.ratio) + 'px';
    context.fillStyle = '#000';
    context.fillRect(0, 0, canvas.width, canvas.height);
    if (wakeKeyWait) {
      wakeKeyWait();  // the program paints the screen again at the new size
    }
  }

  // The glyphs the font draws, as two-colour masks: a pixel is ink where the glyph covers
  // half of it (less for a glyph too thin to cover any pixel that much).
  function drawGlyphs(texts, masks, cellWidth, cellHeight) {
    const sheet = document.createElement('canvas');
    sheet.width = 16 * cellWidth;
    sheet.height = 16 * cellHeight;
    const ink = sheet.getContext('2d', { willReadFrequently: true });
    ink.fillStyle = '#000';
    ink.fillRect(0, 0, sheet.width, sheet.height);
    ink.fillStyle = '#fff';
    const size = Math.min(cellHeight / (FontAscent + FontDescent), cellWidth / FontAdvance);
    ink.font = size + 'px ' + FontFamily + ', monospace';
    ink.textAlign = 'center';
    ink.textBaseline = 'alphabetic';
    const baseline = (cellHeight - size * (FontAscent + FontDescent)) / 2 + size * FontAscent;
    texts.forEach((text, character) => {
      if (text === '') {
        return;
      }
      const x = (character % 16) * cellWidth;
      const y = Math.floor(character / 16) * cellHeight;
      ink.save();
      ink.beginPath();
      ink.rect(x, y, cellWidth, cellHeight);
      ink.clip();
      ink.fillText(text, x + cellWidth / 2, y + baseline);
      ink.restore();
    });
    const pixels = ink.getImageData(0, 0, sheet.width, sheet.height).data;
    const cell = cellWidth * cellHeight;
    texts.forEach((text, character) => {
      if (text === '') {
        return;
      }
      const x0 = (character % 16) * cellWidth;
      const y0 = Math.floor(character / 16) * cellHeight;
      const at = (x, y) => pixels[((y0 + y) * sheet.width + x0 + x) * 4];
      let most = 0;
      for (let y = 0; y < cellHeight; ++y) {
        for (let x = 0; x < cellWidth; ++x) {
          most = Math.max(most, at(x, y));
        }
      }
      const threshold = Math.max(1, Math.min(128, Math.ceil(most / 2)));
      for (let y = 0; y < cellHeight; ++y) {
        for (let x = 0; x < cellWidth; ++x) {
          masks[character * cell + y * cellWidth + x] = most > 0 && at(x, y) >= threshold ? 1 : 0;
        }
      }
    });
  }

  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!audio && Context) {
      try {
        audio = new Context();
      } catch (error) {
        audio = null;
      }
    } else if (audio && audio.state === 'suspended') {
      audio.resume();
    }
  }

  function beep(frequency, seconds) {
    if (oscillator) {
      oscillator.stop();
      oscillator = null;
    }
    if (!audio || frequency <= 0) {
      return;
    }
    const sound = audio.createOscillator();
    const gain = audio.createGain();
    sound.type = 'square';
    sound.frequency.value = frequency;
    gain.gain.value = 0.05;
    sound.connect(gain).connect(audio.destination);
    sound.start();
    if (seconds > 0) {
      sound.stop(audio.currentTime + seconds);
    } else {
      oscillator = sound;
    }
  }

  // What the program calls (through HostBridge.js).
  const page = {
    layout: () => layout,
    glyphs: drawGlyphs,
    show(bytes, width, height, x, y, rectWidth, rectHeight) {
      if (width !== canvas.width || height !== canvas.height) {
        return;  // painted for a layout that has just changed: the next frame has the new one
      }
      context.putImageData(new ImageData(bytes, width, height), 0, 0, x, y, rectWidth,
                           rectHeight);
      status.frames += 1;
      if (status.firstFrameMs === null) {
        status.firstFrameMs = performance.now();
      }
    },
    wait(untilMs, forKey, wakeUp) {
      if (forKey && keys.length > 0) {
        wakeUp();
        return;
      }
      let timer = null;
      const done = () => {
        if (timer !== null) {
          clearTimeout(timer);
        }
        wakeKeyWait = null;
        status.state = 'running';
        wakeUp();
      };
      if (Number.isFinite(untilMs)) {
        timer = setTimeout(done, Math.max(0, Math.ceil(untilMs - performance.now())));
      }
      if (forKey) {
        wakeKeyWait = done;
        status.state = 'waiting';
        if (status.firstWaitMs === null) {
          status.firstWaitMs = performance.now();
        }
      }
    },
    screenTaken() {
      status.screenTakenMs = performance.now();
    },
    takeKey() {
      if (keys.length === 0) {
        return -1;
      }
      status.keysRead += 1;
      return keys.shift();
    },
    takeBreak() {
      const at = keys.findIndex((code) => (code & 0xff) === 3);
      if (at < 0) {
        return false;
      }
      keys.splice(0, at + 1);  // DOS drops what was typed ahead of the break
      return true;
    },
    tone: (frequency) => beep(frequency, 0),
    bell: () => beep(800, 0.15),
    end(exitCode, message) {
      beep(0, 0);
      status.state = 'ended';
      status.exitCode = exitCode;
      endText.textContent = (message ? message + ' ' : '') +
                            'The reader has ended with exit code ' + exitCode + '.';
      endLine.hidden = false;
      keyRow.classList.remove('shown');
      againButton.focus();
    },
  };

  let program = null;  // the program's and the issue's bytes

  function start() {
    keys = [];
    wakeKeyWait = null;
    status.state = 'running';
    status.keysRead = 0;
    status.exitCode = null;
    status.frames = 0;
    status.screenTakenMs = null;
    status.firstFrameMs = null;
    status.firstWaitMs = null;
    endLine.hidden = true;
    if (touchScreen) {
      keyRow.classList.add('shown');
    }
    layout = { ...layout, generation: 0 };
    followWindow();
    const options = {
      page,
      wasmBinary: program.wasm,
      preRun: [() => {
        if (program.issue) {
          options.FS.writeFile('VESK-01.DAT', program.issue);
        }
      }],
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
    };
    createVesk(options);
  }

  window.addEventListener('keydown', (event) => {
    startAudio();
    if (status.state === 'ended' || status.state === 'loading') {
      return;
    }
    const code = pcKeyOf(event);
    if (code !== 0) {
      event.preventDefault();
      queueKey(code);
    }
  });

  // Touch: a swipe up or down scrolls a line, a long one (two fifths of the screen) a page; a
  // tap is Enter. The keys the viewer needs besides are in the row under the screen.
  const touchScreen = window.matchMedia('(pointer: coarse)').matches ||
                      navigator.maxTouchPoints > 0;
  let touchStart = null;
  canvas.addEventListener('touchstart', (event) => {
    startAudio();
    event.preventDefault();
    const touch = event.changedTouches[0];
    touchStart = event.touches.length === 1
      ? { x: touch.clientX, y: touch.clientY, time: performance.now() } : null;
  }, { passive: false });
  canvas.addEventListener('touchmove', (event) => event.preventDefault(), { passive: false });
  canvas.addEventListener('touchend', (event) => {
    event.preventDefault();
    if (!touchStart || status.state === 'ended' || status.state === 'loading') {
      return;
    }
    const touch = event.changedTouches[0];
    const dx = touch.clientX - touchStart.x;
    const dy = touch.clientY - touchStart.y;
    const held = performance.now() - touchStart.time;
    touchStart = null;
    const screenHeight = canvas.getBoundingClientRect().height;
    const slop = Math.max(10, screenHeight / Rows);
    if (Math.abs(dx) < slop && Math.abs(dy) < slop && held < 600) {
      queueKey(EnterKey);
    } else if (Math.abs(dy) >= slop && Math.abs(dy) > Math.abs(dx)) {
      const pageStep = Math.abs(dy) >= screenHeight * 0.4;
      // The finger pushes the text: up shows what is below.
      if (dy < 0) {
        queueKey(pageStep ? NamedKeys.PageDown : NamedKeys.ArrowDown);
      } else {
        queueKey(pageStep ? NamedKeys.PageUp : NamedKeys.ArrowUp);
      }
    }
  }, { passive: false });
  keyRow.addEventListener('click', (event) => {
    startAudio();
    const button = event.target.closest('button');
    if (button && status.state !== 'ended' && status.state !== 'loading') {
      const name = button.dataset.key;
      queueKey(name.length === 1 ? name.charCodeAt(0) : NamedKeys[name]);
    }
  });
  againButton.addEventListener('click', () => {
    startAudio();
    start();
  });
  window.addEventListener('resize', followWindow);

  // Everything the program needs, loaded side by side; the program starts once all is here.
  const font = new FontFace(FontFamily, 'url(DejaVuSansMono.ttf)');
  const fontLoaded = font.load().then((face) => document.fonts.add(face)).catch(() => {
    notice.textContent = 'The font did not load: the glyphs are the browser\'s own.';
  });
  const wasm = fetch('vesk.wasm').then((response) => {
    if (!response.ok) {
      throw new Error('vesk.wasm: ' + response.status + ' ' + response.statusText);
    }
    return response.arrayBuffer();
  });
  // Without the issue the program starts all the same and says that its file is missing.
  const issue = fetch('VESK-01.DAT').then((response) => {
    if (!response.ok) {
      throw new Error(response.status + ' ' + response.statusText);
    }
    return response.arrayBuffer();
  }).then((bytes) => new Uint8Array(bytes)).catch((error) => {
    notice.textContent = 'The issue did not load (VESK-01.DAT: ' + error.message + ').';
    return null;
  });
  Promise.all([wasm, issue, fontLoaded]).then(([wasmBytes, issueBytes]) => {
    program = { wasm: wasmBytes, issue: issueBytes };
    start();
  }).catch((error) => {
    status.state = 'ended';
    endText.textContent = 'The reader could not be loaded: ' + error.message;
    endLine.hidden = false;
    againButton.hidden = true;
  });
})();
