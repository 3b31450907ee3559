// The terminal host: the emulated PC on the user's terminal through termios and escape
// sequences. Until the program sets the video mode its console text goes out as plain text
// in the terminal's own colours; from then on the host owns the terminal (alternate screen,
// raw input) and shows the emulated screen frame by frame. Every way out gives the terminal
// back as it was, signals and crashes included.
//
// A frame's road: the frames going out (FrameOut.h) are made by the model (ShownFrame.h),
// which builds the cells as the terminal will show them, the diff (FrameDiff.h,
// PackedRows.h), which finds what changed and what scrolled, and the writer (FrameWriter.h),
// which makes the bytes for this terminal's capabilities; the pace (FramePace.h) says whether
// they go out now, and the tty (Tty.h) writes them. The input (TerminalInput.h) turns what the
// terminal sends into keys and takes out the answers the pace waits for. The probe
// (TerminalProbe.h) learns the terminal's answers at start-up. This file ties them to the
// Host.h entry points.

#include "console/TextConsole.h"
#include "host/Host.h"
#include "host/RetraceClock.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/FrameOut.h"
#include "host/terminal/FramePace.h"
#include "host/terminal/TerminalCapabilities.h"
#include "host/terminal/TerminalInput.h"
#include "host/terminal/TerminalKind.h"
#include "host/terminal/TerminalProbe.h"
#include "host/terminal/Tty.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// The modes the owned terminal is in: alternate screen, no autowrap (a wide glyph in column
// 80 cannot scroll the screen), wheel as cursor keys, cursor hidden until a frame places it.
constexpr std::string_view OwnedModes = "\x1b[?1049h\x1b[?7l\x1b[?1007h\x1b[?25l\x1b[0m";

struct HostState {
    bool PlainCursorHidden = false;  // before the mode set: the terminal's cursor is hidden
    bool InMultiplexer = false;      // in tmux or GNU screen, which stand between us and it
    // HostRetrace's flag reads set once after a wait for an edge, however late it woke.
    bool RetraceLatched = false;
    bool ToneOn = false;  // the speaker sounds: its bell has rung once
    // When the start-up probe went out, while its answers are still to be taken; -1 after.
    long long ProbeSentNs = -1;
    // The retrace clock's phase is open from the mode set to its first use (SetClockPhase).
    bool ClockPhaseOpen = false;
    TerminalInput Input;  // what the terminal sends: keys, and the answers owed
    FrameOut Frames;      // the frames going out, their clock and the terminal's capabilities
};

HostState Host;

// After a stop, once the program runs on: the terminal taken again as it was, and the whole
// screen drawn anew by the next frame (the shell has drawn over it meanwhile).
void TakeBackAfterStop()
{
    ResetPhase phase = TakeTerminalAgain();
    if (phase == OwnedPhase) {
        if (Host.Input.ReportOwed) {
            Host.Input.GiveUpReport(NowNs());
        }
        Host.Frames.Out.Append(OwnedModes);
        // It may have changed meanwhile; the model is no longer shown.
        Host.Frames.TakeTerminalSize();
        Host.Frames.Out.Flush();
    } else if (phase == PlainPhase) {
        WriteAll("\x1b[?25l", 6);
    }
}

// The probe's answers, once: what they say about the terminal is set for the frames from
// now on. Waits for them where they have not come, up to the probe's time-out; whatever
// reads the input takes them first, so that no answer is read as keys.
void TakeProbeAnswers()
{
    if (Host.ProbeSentNs < 0) {
        return;
    }
    long long sent_ns = Host.ProbeSentNs;
    Host.ProbeSentNs = -1;
    TerminalAnswers answers = AwaitProbeAnswers(sent_ns, Host.Input.Bytes, Host.Input.Link);
    if (answers.Unanswered > 0) {
        Host.Input.ExpectLateAnswers(answers.Unanswered, NowNs());
    }
    if (!answers.Refusal.empty()) {
        // Answers still on their way would reach the shell as typed text.
        Host.Input.AwaitAnswersAtExit();
        RefuseToStart(answers.Refusal);
    }
    Host.Frames.AnswersReports = answers.AnswersReports;
    Host.Frames.Capabilities.AmbiguousWide = answers.AmbiguousWide;
    // What the terminal clears cells with is relied on only where it is known.
    ClearedCells cleared =
        ClearedCellsOf(Host.InMultiplexer ? TerminalKind::Unknown : answers.Kind);
    Host.Frames.Capabilities.BackColourErase = cleared.ErasedInBackground;
    Host.Frames.Capabilities.ScrollBackColour = cleared.ScrolledInBackground;
}

// A real VGA's retrace runs at no fixed phase to a program's start. The clock's is left open
// at the mode set and set by its first use: a wait for an edge gets one at once
// (HostAwaitRetrace); anything else sets it as a display that starts now would.
void SetClockPhase()
{
    if (Host.ClockPhaseOpen) {
        Host.ClockPhaseOpen = false;
        Host.Frames.Clock.StartAt(NowNs());
    }
}

// Shows the emulated screen as it is now, when the pace says so (FrameOut::Present).
void Present(FrameCause cause, bool edge_shown = true)
{
    TakeBackAfterStop();
    TakeProbeAnswers();
    SetClockPhase();
    Host.Frames.Present(cause, edge_shown, Host.Input);
}

// The program's first wait for a retrace edge since the mode set: the edge comes now. Its
// frame goes out before the probe's answers are in where it shows the same whatever they say
// (FrameOut::PresentBeforeAnswers); else, and always after it, the answers are waited for,
// and a frame held for them goes out with the edge set to when they came.
void PresentFirstEdge()
{
    TakeBackAfterStop();
    Host.ClockPhaseOpen = false;
    Host.Frames.Clock.StartWithEdgeAt(NowNs());
    bool before_answers = Host.ProbeSentNs >= 0;
    bool shown = before_answers && Host.Frames.PresentBeforeAnswers(Host.Input);
    TakeProbeAnswers();
    if (!shown) {
        if (before_answers) {
            Host.Frames.Clock.StartWithEdgeAt(NowNs());
        }
        Present(FrameCause::RetraceEdge);
    }
    // Reading the flag right after finds it set, however long the answers took.
    Host.RetraceLatched = true;
}

// Before the mode set: the terminal's cursor follows the emulated one.
void FollowCursorInPlainPhase()
{
    TakeBackAfterStop();
    bool hidden = !CursorVisible();
    if (Host.Frames.Owned || hidden == Host.PlainCursorHidden) {
        return;
    }
    Host.PlainCursorHidden = hidden;
    if (hidden) {
        SetResetPhase(PlainPhase);
        WriteAll("\x1b[?25l", 6);
    } else {
        WriteAll("\x1b[?25h", 6);
        SetResetPhase(NothingToReset);
    }
}

}  // namespace

void HostStart()
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        RefuseToStart("vesk: needs a terminal: standard input and output must both be one");
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
        RefuseToStart("vesk: needs a terminal that takes escape sequences (TERM is unset or dumb)");
    }
    if (!SaveTerminalSettings()) {
        RefuseToStart("vesk: cannot read the terminal's settings");
    }
    const char* colorterm = std::getenv("COLORTERM");
    // GNU screen sets STY in its windows, and TERM to screen or screen.<outer>.
    bool in_gnu_screen = std::getenv("STY") != nullptr && std::strncmp(term, "screen", 6) == 0;
    TerminalCapabilities& terminal = Host.Frames.Capabilities;
    terminal.Depth = ChooseColourDepth(term, colorterm != nullptr ? colorterm : "", in_gnu_screen);
    terminal.CursorStyles = std::strcmp(term, "linux") != 0;  // it has a CSI ? c of its own
    terminal.SolidBlocks = terminal.Depth != ColourDepth::Ansi16;
    // GNU screen erases in the default background unless told `defbce on`; tmux erases in the
    // current one, but leaves erased cells out of what capture-pane and its buffers read.
    // Inside either, what the outer terminal would do does not count (HostTakeScreen).
    Host.InMultiplexer = in_gnu_screen || std::getenv("TMUX") != nullptr;
    Host.Frames.Clock.EpochNs = NowNs();
    PrepareGivingBack();
    InstallSignalHandlers();
}

void HostTakeScreen()
{
    SetResetPhase(OwnedPhase);
    EnterRawInput();
    Host.Frames.Owned = true;
    Host.Frames.Out.Append(OwnedModes);
    // The answers are on their way while the program draws its first screen.
    Host.ProbeSentNs = SendProbe(Host.Frames.Out);
    Host.Frames.TakeTerminalSize();
    Host.Frames.Out.Flush();
    Host.ClockPhaseOpen = true;
}

void HostWriteText(std::string_view text)
{
    FollowCursorInPlainPhase();
    std::string plain;
    for (char c : text) {
        auto byte = static_cast<std::uint8_t>(c);
        if (byte == '\r' || byte == '\n' || byte == '\b') {
            plain += c;
        } else if (byte != '\a') {  // the console rings the bell through HostBell
            plain += Cp437Utf8(byte);
        }
    }
    WriteAll(plain.data(), plain.size());
}

void HostPresent()
{
    Present(FrameCause::Requested);
}

bool HostBreakPending()
{
    if (!RawInputOn()) {
        return false;  // the terminal's own Ctrl-C is still SIGINT
    }
    TakeProbeAnswers();
    Host.Input.TakeSoFar();
    return Host.Input.TakeBreak();
}

std::uint16_t HostReadKey()
{
    EnterRawInput();
    FollowCursorInPlainPhase();
    TakeProbeAnswers();
    if (Host.Input.ReportOwed) {
        Host.Input.TakeSoFar();
    }
    // Keys typed ahead are taken without a frame when the terminal is behind; once the
    // program waits, what it shows reaches the terminal after the answer owed (or its
    // time-out).
    if (Host.Input.Keys.empty()) {
        Host.Input.AwaitReport();
    }
    Present(FrameCause::AwaitingKey);
    while (Host.Input.Keys.empty()) {
        long long now = NowNs();
        Host.Input.ReadAwaitingKey(now, Host.Frames.BlinkTimeoutMs(now));
        if (Host.Input.Keys.empty()) {
            Present(FrameCause::AwaitingKey);  // a blink, a resize, a frame held for the answer
        }
    }
    return Host.Input.TakeKey();
}

bool HostRetrace()
{
    if (Host.RetraceLatched) {
        Host.RetraceLatched = false;
        return true;
    }
    SetClockPhase();
    return Host.Frames.Clock.InRetrace(NowNs());
}

void HostAwaitRetrace(bool set)
{
    if (Host.ClockPhaseOpen) {
        // The flag reads clear until the first edge, which comes once it is waited for.
        if (set) {
            PresentFirstEdge();
        }
        return;
    }
    long long now = NowNs();
    if (!set) {
        Host.RetraceLatched = false;
        if (Host.Frames.Clock.InRetrace(now)) {
            SleepUntil(Host.Frames.Clock.RetraceEndAfter(now));
        }
        return;
    }
    if (Host.RetraceLatched || Host.Frames.Clock.InRetrace(now)) {
        return;
    }
    RetraceClock::Edge edge = Host.Frames.Clock.AwaitEdge(now, Host.Frames.Out.LastWriteStartNs,
                                                          Host.Frames.Out.LastWriteEndNs);
    if (edge.WakeNs > now) {
        Host.Input.SleepReadingAnswer(edge.WakeNs);
        // Reading the flag right after waking finds it set, however late the wake-up.
        Host.RetraceLatched = true;
    }
    if (edge.Show && Host.Input.ReportOwed) {
        Host.Input.TakeSoFar();  // the answer may have come
    }
    // The program keeps its pace whether or not this edge's frame goes out.
    Present(FrameCause::RetraceEdge, edge.Show);
}

void HostPaletteLoaded()
{
    Host.Frames.PaletteLoaded();
}

void HostTone(int frequency_hz)
{
    if (frequency_hz > 0 && !Host.ToneOn) {
        HostBell();
    }
    Host.ToneOn = frequency_hz > 0;
}

void HostSilence()
{
    Host.ToneOn = false;
}

void HostDelay(int delay_ms)
{
    if (delay_ms <= 0) {
        return;
    }
    long long until = NowNs() + delay_ms * 1'000'000LL;
    for (long long now = NowNs(); now < until; now = NowNs()) {
        long long wake = until;
        if (Host.Frames.Owned && Host.Frames.BlinkShown) {
            wake = std::min(wake, Host.Frames.Clock.NextBlinkChange(now));
        }
        SleepUntil(wake);
        if (wake < until || ResizePending()) {
            Present(FrameCause::Requested);
        }
    }
}

void HostBell()
{
    WriteAll("\a", 1);
}

void HostExit(int exit_code, std::string_view message)
{
    FollowCursorInPlainPhase();
    if (Host.Frames.Owned) {
        Host.Frames.Out.Bytes.clear();  // a frame not yet out: the way back blanks it anyway
    }
    Host.Frames.Out.Flush();
    TakeProbeAnswers();  // not to reach the shell as typed text
    Host.Input.AwaitAnswersAtExit();
    GiveTerminalBack();
    if (!message.empty()) {
        // Said if the terminal takes it within a second: a terminal that does not read must
        // not keep the program from ending.
        std::string line(message);
        line += '\n';
        WriteMessageWithin(line, 1'000'000'000LL);
    }
    _exit(exit_code);
}
