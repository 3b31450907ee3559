#pragma once

// The headless host: the emulated PC with no display, for tests. Keys come from a queue the
// test fills; every retrace and every key wait records a frame; tones, delays, bells and
// palette loads are recorded; the program's end unwinds back to the test with its exit code.
// Its clock moves only when the program waits.

#include "console/TextConsole.h"

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string>
#include <vector>

enum class FrameReason {
    Retrace,  // the start of a vertical retrace
    KeyWait,  // the program is about to wait for a key
    Present,  // the program asked for the screen to be shown
};

struct HeadlessFrame {
    FrameReason Reason = FrameReason::Present;
    long long TimeNs = 0;  // the host clock when the frame was taken
    ScreenCells Cells{};
    int CursorColumn = 1;
    int CursorRow = 1;
    bool CursorShown = true;
    PaletteTable Palette{};
};

enum class SoundKind {
    Tone,     // the speaker starts at FrequencyHz
    Silence,  // the speaker stops
    Bell,     // a BEL was written
};

struct HeadlessSound {
    SoundKind Kind = SoundKind::Bell;
    int FrequencyHz = 0;
    long long TimeNs = 0;
};

struct HeadlessRecord {
    std::deque<std::uint16_t> Keys;          // keys still to be read, first at the front
    std::vector<HeadlessFrame> Frames;       // in the order taken
    std::vector<HeadlessSound> Sounds;       // in the order made
    std::vector<PaletteTable> PaletteLoads;  // the whole DAC after each load
    std::string TextOutput;      // what the DirectConsole wrote before the screen was taken
    std::string StandardOutput;  // lines the program printed on its way out
    long long ClockNs = 0;       // time since start; moves only when the program waits
    int KeysRead = 0;
    // The seam calls that show the program's order, one line each, with the cursor's state
    // where the user would see it: "Start", "WriteText cursor off", "TakeScreen",
    // "Tone 1000", "Delay 100", "Silence", "Exit 205" and so on.
    std::vector<std::string> Calls;
    // When set, called each time the program waits for a key, after the frame is taken: a
    // test's chance to change the screen behind the program's back, as a stray write would.
    void (*BeforeKey)() = nullptr;
};

extern HeadlessRecord Headless;

// Forgets everything recorded and queued.
void ResetHeadless();
void QueueKeys(std::initializer_list<std::uint16_t> keys);

struct HeadlessResult {
    int ExitCode = -1;        // the program's exit code; -1 when it did not end
    bool KeysRanOut = false;  // the program waited for a key after the last queued one
};

// Runs `program` until it ends or waits for a key that is not queued.
HeadlessResult RunHeadless(void (*program)());
