#pragma once

// The frames going out: what the last frame was made from, the models of what the terminal
// shows, asking the pace, making the frame (ShownFrame.h, FrameDiff.h) and writing it with
// the cursor position request that follows it. The answer owed is the input's
// (TerminalInput.h).

#include "console/TextConsole.h"
#include "host/RetraceClock.h"
#include "host/terminal/FramePace.h"
#include "host/terminal/PackedRows.h"
#include "host/terminal/ShownFrame.h"
#include "host/terminal/TerminalCapabilities.h"
#include "host/terminal/TerminalInput.h"
#include "host/terminal/Tty.h"

#include <array>
#include <cstddef>

// What a frame was made from: when the next would be made from the same, it would change
// nothing, and is not made.
struct FrameSource {
    ScreenCells Screen{};      // the emulated screen's cells
    TextColours Colours{};     // the 16 text colours, from the DAC
    bool BlinkHidden = false;  // the blink's phase: blinking cells show their background
    int CursorColumn = 0;      // the emulated cursor, 0-based
    int CursorRow = 0;         // 0-based
    bool CursorShown = false;  // it is on and its shape has lines
    CursorStyle Style = CursorStyle::Underline;  // the terminal's cursor shape for it
};

struct FrameOut {
    RetraceClock Clock;                 // the 70 Hz frame clock: retrace edges, blink phase
    TerminalCapabilities Capabilities;  // what the terminal takes, and where the screen sits
    bool Owned = false;                 // the mode set has come: the host shows frames
    bool AnswersReports = false;        // it answered the probe: frames end with a request
    // What the terminal shows now (Model), and the copy of it a retrace edge's frame is made
    // against (EdgeModel): two places that change roles when that frame goes out.
    std::array<TerminalModel, 2> Models;
    TerminalModel* Model = &Models[0];
    TerminalModel* EdgeModel = &Models[1];
    FrameCells Next;          // the frame being made, kept so that frames do not allocate
    bool TooSmall = false;    // the terminal is smaller than 80x25: a notice, no frames
    bool BlinkShown = false;  // the frame shown has cells that blink
    // What the frame the terminal has was made from, and what the next is made from: two
    // places that change roles as a frame goes out; ShownSource indexes the first.
    std::array<FrameSource, 2> Sources;
    std::size_t ShownSource = 0;
    std::size_t UnaskedBytes = 0;  // of frames gone out since the last request
    TtyOutput Out;                 // bytes of the frame or notice going out
    // The 16 text colours as the DAC gives them, read again only once it has been loaded.
    TextColours Colours{};
    bool ColoursRead = false;

    // Reads the terminal's size into the layout; the model is no longer shown. A terminal
    // smaller than the screen is sent a notice, and no frames.
    void TakeTerminalSize();
    // Shows the emulated screen as it is now, when the pace says so, and asks for an answer
    // from `input` where one is due. A retrace edge's frame (`edge_shown` from the clock) is
    // made against a copy of the model, so that one the pace then skips leaves the model as
    // it is.
    void Present(FrameCause cause, bool edge_shown, TerminalInput& input);
    // The same for a retrace edge's frame made before the start-up probe's answers are in,
    // with the capabilities that need no answer: it goes out only where its bytes are ASCII,
    // which shows the same on a terminal of any kind the answers could name (the glyphs that
    // a terminal may draw wide or not at all are the others). False when it was not sent for
    // that reason, the model left as it was; true when it went out or needed not.
    bool PresentBeforeAnswers(TerminalInput& input);
    // How long a wait may last before the screen needs showing again for the blink, in ms
    // (-1: no limit).
    int BlinkTimeoutMs(long long now) const;
    // The DAC has been loaded: the next frame reads its colours.
    void PaletteLoaded()
    {
        ColoursRead = false;
    }

  private:
    // Present's work; with `ascii_only`, a frame with other bytes is not sent (false).
    bool Show(FrameCause cause, bool edge_shown, TerminalInput& input, bool ascii_only);
};
