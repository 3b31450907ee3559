/*
 * Runs a program with no display on a simulated clock and records its frames, calls, sounds and
 * text in Headless. Keys come from a queue, and exceptions carry the program's end back to
 * RunHeadless. Records add up from run to run until ResetHeadless replaces them.
 */
#include "host/headless/HeadlessHost.h"

#include "host/Host.h"
#include "host/RetraceClock.h"

#include <string>
#include <utility>

HeadlessRecord Headless;

namespace {

// The frame clock, counted from the program's start at clock 0.
const RetraceClock Clock;

// Copies the cells and palette, so later drawing leaves recorded frames unchanged.
void TakeFrame(FrameReason reason)
{
    HeadlessFrame frame;
    frame.Reason = reason;
    frame.TimeNs = Headless.ClockNs;
    frame.Cells = Pc.TextScreen;
    frame.CursorColumn = Pc.CursorColumn;
    frame.CursorRow = Pc.CursorRow;
    frame.CursorShown = CursorVisible();
    frame.Palette = Pc.Palette;
    Headless.Frames.push_back(frame);
}

void LogCall(std::string call)
{
    Headless.Calls.push_back(std::move(call));
}

std::string CursorState()
{
    return CursorVisible() ? " cursor on" : " cursor off";
}

// Thrown by HostExit, which may not return, so that the stack unwinds to RunHeadless and the test
// process lives on.
struct ProgramEnded {
    int ExitCode;
};

struct KeysRanOut {};

}  // namespace

void ResetHeadless()
{
    // Only the record is renewed; the console state in Pc stays as the last run left it.
    Headless = HeadlessRecord{};
}

void QueueKeys(std::initializer_list<std::uint16_t> keys)
{
    Headless.Keys.insert(Headless.Keys.end(), keys);
}

HeadlessResult RunHeadless(void (*program)())
{
    HeadlessResult result;
    try {
        program();
    } catch (const ProgramEnded& end) {
        result.ExitCode = end.ExitCode;
    } catch (const KeysRanOut&) {
        result.KeysRanOut = true;
    }
    return result;
}

void HostStart()
{
    LogCall("Start");
}

void HostTakeScreen()
{
    LogCall("TakeScreen");
}

void HostWriteText(std::string_view text)
{
    Headless.TextOutput += text;
    LogCall("WriteText" + CursorState());
}

void HostPresent()
{
    TakeFrame(FrameReason::Present);
}

bool HostBreakPending()
{
    // DOS looks only at the head of the keyboard buffer.
    if (!Headless.Keys.empty() && (Headless.Keys.front() & 0xFF) == 3) {
        Headless.Keys.pop_front();
        return true;
    }
    return false;
}

std::uint16_t HostReadKey()
{
    TakeFrame(FrameReason::KeyWait);
    // The hook runs before the empty test, so it can still queue the key this call returns. With
    // none queued the run ends rather than blocking.
    if (Headless.BeforeKey != nullptr) {
        Headless.BeforeKey();
    }
    if (Headless.Keys.empty()) {
        throw KeysRanOut{};
    }
    std::uint16_t key = Headless.Keys.front();
    Headless.Keys.pop_front();
    ++Headless.KeysRead;
    return key;
}

bool HostRetrace()
{
    return Clock.InRetrace(Headless.ClockNs);
}

void HostAwaitRetrace(bool set)
{
    if (Clock.InRetrace(Headless.ClockNs) == set) {
        return;
    }
    if (set) {
        // From clock 0 the flag is already set, so a wait for set returns without a frame. A wait
        // for clear moves the clock to 1000000 ns, and the next wait for set moves it to 14285714
        // ns and records one.
        Headless.ClockNs = Clock.FrameStart(Clock.FrameAt(Headless.ClockNs) + 1);
        TakeFrame(FrameReason::Retrace);
    } else {
        Headless.ClockNs = Clock.RetraceEndAfter(Headless.ClockNs);
    }
}

void HostPaletteLoaded()
{
    Headless.PaletteLoads.push_back(Pc.Palette);
}

void HostTone(int frequency_hz)
{
    Headless.Sounds.push_back({SoundKind::Tone, frequency_hz, Headless.ClockNs});
    LogCall("Tone " + std::to_string(frequency_hz));
}

void HostSilence()
{
    Headless.Sounds.push_back({SoundKind::Silence, 0, Headless.ClockNs});
    LogCall("Silence");
}

void HostDelay(int delay_ms)
{
    // A zero or negative delay is logged but never turns the clock back.
    if (delay_ms > 0) {
        Headless.ClockNs += delay_ms * 1'000'000LL;
    }
    LogCall("Delay " + std::to_string(delay_ms));
}

void HostBell()
{
    Headless.Sounds.push_back({SoundKind::Bell, 0, Headless.ClockNs});
}

void HostExit(int exit_code, std::string_view message)
{
    if (!message.empty()) {
        Headless.StandardOutput += message;
        Headless.StandardOutput += '\n';
    }
    LogCall("Exit " + std::to_string(exit_code) + CursorState());
    throw ProgramEnded{exit_code};
}
