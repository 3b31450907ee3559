// The terminal host: the emulated PC on the user's terminal through termios and escape
// sequences. Until the program sets the video mode its console text goes out as plain text
// in the terminal's own colours; from then on the host owns the terminal (alternate screen,
// raw input) and shows the emulated screen frame by frame. Every way out gives the terminal
// back as it was, signals and crashes included.
//
// A frame's road: the model (ShownFrame.h) builds the cells as the terminal will show them,
// the diff (FrameDiff.h, PackedRows.h) finds what changed and what scrolled, the writer
// (FrameWriter.h) makes the bytes for this terminal's capabilities, the pace (FramePace.h)
// says whether they go out now, and the tty (Tty.h) writes them. The probe (TerminalProbe.h)
// learns the terminal's answers at start-up. This file ties them to the Host.h entry points.

#include "console/TextConsole.h"
#include "host/Host.h"
#include "host/RetraceClock.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/FrameDiff.h"
#include "host/terminal/FramePace.h"
#include "host/terminal/KeyDecoder.h"
#include "host/terminal/LinkPace.h"
#include "host/terminal/ShownFrame.h"
#include "host/terminal/TerminalCapabilities.h"
#include "host/terminal/TerminalProbe.h"
#include "host/terminal/Tty.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// Input quiet this long after an Escape makes it the Escape key, not a sequence's start.
constexpr int EscapeMs = 50;
// The same while an answer to a cursor position request may still come: a slow link may
// split it right after its Escape, and that Escape must not become a key.
constexpr int AnswerEscapeMs = 500;
// How long after its time-out an answer is still looked for: until then the start of one
// waits for the rest.
constexpr long long LateAnswerWindowNs = 10'000'000'000LL;
// At exit, how long an answer still to come is waited for, so that it does not reach the
// shell as typed text.
constexpr long long ExitAnswerWaitNs = 300'000'000LL;
// The modes the owned terminal is in: alternate screen, no autowrap (a wide glyph in column
// 80 cannot scroll the screen), wheel as cursor keys, cursor hidden until a frame places it.
constexpr std::string_view OwnedModes = "\x1b[?1049h\x1b[?7l\x1b[?1007h\x1b[?25l\x1b[0m";

// The cursor position request that follows a frame; its answer says the terminal has taken
// everything before it.
constexpr std::string_view ReportRequest = "\x1b[6n";
// A request follows every frame of an animation (made at a retrace edge), whose pace it
// keeps; other frames are asked about once this many bytes have gone out since the last
// request, so that a line's small frame goes out without one and the terminal is never more
// than this far behind unseen.
constexpr std::size_t ReportEveryBytes = 1024;

// What a frame was made from: when the next would be made from the same, it would change
// nothing, and is not made.
struct FrameSource {
    ScreenCells Screen{};
    TextColours Colours{};
    bool BlinkHidden = false;
    int CursorColumn = 0;
    int CursorRow = 0;
    bool CursorShown = false;
    CursorStyle Style = CursorStyle::Underline;
};

struct HostState {
    RetraceClock Clock;                 // the 70 Hz frame clock: retrace edges, blink phase
    TerminalCapabilities Capabilities;  // what the terminal takes, and where the screen sits
    bool PlainCursorHidden = false;     // before the mode set: the terminal's cursor is hidden
    bool InMultiplexer = false;         // in tmux or GNU screen, which stand between us and it
    bool Owned = false;                 // the mode set has come: the host shows frames
    // What the terminal shows now (Model), and the copy of it a retrace edge's frame is made
    // against (EdgeModel): two places that change roles when that frame goes out.
    std::array<TerminalModel, 2> Models;
    TerminalModel* Model = &Models[0];
    TerminalModel* EdgeModel = &Models[1];
    ShownFrame Next;          // the frame being made, kept so that frames do not allocate
    bool TooSmall = false;    // the terminal is smaller than 80x25: a notice, no frames
    bool BlinkShown = false;  // the frame shown has cells that blink
    // HostRetrace's flag reads set once after a wait for an edge, however late it woke.
    bool RetraceLatched = false;
    bool AnswersReports = false;       // it answered the probe: frames end with a request
    bool ReportOwed = false;           // the last request's answer has not come
    int LateAnswers = 0;               // requests given up whose answers have not come either
    long long LateUntilNs = 0;         // until when those answers are still looked for
    long long ReportAskedNs = 0;       // when the request owed went out
    std::size_t ReportFrameBytes = 0;  // the frames it follows, with the request
    std::size_t UnaskedBytes = 0;      // gone out since the last request
    // What the frame the terminal has was made from, and what the next is made from: two
    // places that change roles as a frame goes out.
    std::array<FrameSource, 2> Sources;
    std::size_t ShownSource = 0;
    LinkPace Pace;                   // how fast the terminal reads, from the answers
    bool ToneOn = false;             // the speaker sounds: its bell has rung once
    TtyOutput Out;                   // bytes of the frame or notice going out
    std::string Input;               // bytes read and not yet decoded
    std::deque<std::uint16_t> Keys;  // keys decoded and not yet read by the program
};

HostState Host;

// The answer owed is given up: it is late, and may still come.
void GiveUpReport(long long now)
{
    Host.ReportOwed = false;
    ++Host.LateAnswers;
    Host.LateUntilNs = now + LateAnswerWindowNs;
}

// Whether a late answer may still come at `now`.
bool LateAnswerPossible(long long now)
{
    return Host.LateAnswers > 0 && now < Host.LateUntilNs;
}

// Whether input may hold the answer to a cursor position request at `now`.
bool AnswerExpected(long long now)
{
    return Host.ReportOwed || LateAnswerPossible(now);
}

// Turns the bytes read into keys, as far as they go.
void DecodeInput(bool input_quiet)
{
    while (!Host.Input.empty()) {
        long long now = NowNs();
        DecodeResult result = DecodeKey(Host.Input, input_quiet, AnswerExpected(now));
        if (result.Status == DecodeStatus::NeedMore) {
            return;
        }
        if (result.Status == DecodeStatus::Key) {
            Host.Keys.push_back(result.Key);
        }
        if (result.Status == DecodeStatus::Report && Host.ReportOwed) {
            Host.ReportOwed = false;
            Host.Pace.TookFrame(Host.ReportFrameBytes, now - Host.ReportAskedNs);
        } else if (result.Status == DecodeStatus::Report) {
            --Host.LateAnswers;  // a late one: answers come in the order asked
        }
        Host.Input.erase(0, result.Used);
    }
}

// Takes in what the terminal has sent so far, without waiting.
void TakeInput()
{
    while (ReadTty(Host.Input, 0)) {
    }
    DecodeInput(false);
}

// Whether the answer to the last request is still owed at `now`; one overdue is given up.
bool ReportStillOwed(long long now)
{
    if (Host.ReportOwed && ReportOverdue(Host.ReportAskedNs, now)) {
        GiveUpReport(now);
    }
    return Host.ReportOwed;
}

// How long, in ms rounded up, until the answer owed is overdue.
int ReportTimeLeftMs(long long now)
{
    long long left_ns = Host.ReportAskedNs + ReportTimeoutNs - now;
    return static_cast<int>(left_ns / 1'000'000LL) + 1;
}

// Sleeps until `time_ns`; while an answer is owed, reads the input meanwhile, so that the
// answer's round trip is timed as it comes.
void SleepReadingAnswer(long long time_ns)
{
    for (long long now = NowNs(); Host.ReportOwed && now < time_ns; now = NowNs()) {
        if (ReadTtyWithin(Host.Input, time_ns - now)) {
            DecodeInput(false);
        }
    }
    SleepUntil(time_ns);
}

// Waits until the answer owed has come or is overdue; keys read meanwhile are kept.
void AwaitReport()
{
    for (long long now = NowNs(); ReportStillOwed(now); now = NowNs()) {
        if (ReadTty(Host.Input, ReportTimeLeftMs(now))) {
            DecodeInput(false);
        }
    }
}

// At exit: an answer still on its way would reach the shell as typed text. The one owed is
// waited for up to its time-out, a late one a little longer; what comes after that is
// dropped with the input as the terminal is given back.
void AwaitAnswersAtExit()
{
    AwaitReport();
    long long now = NowNs();
    long long until = std::min(Host.LateUntilNs, now + ExitAnswerWaitNs);
    for (; Host.LateAnswers > 0 && now < until; now = NowNs()) {
        if (ReadTtyWithin(Host.Input, until - now)) {
            DecodeInput(false);
        }
    }
}

void TakeTerminalSize()
{
    int columns = 0;
    int rows = 0;
    ReadTerminalSize(columns, rows);
    Host.Capabilities.Layout = CentredLayout(columns, rows);
    Host.TooSmall = columns < ScreenColumns || rows < ScreenRows;
    Host.Model->Valid = false;
    if (Host.TooSmall) {
        std::string notice =
            "\x1b[?2026h\x1b[0m\x1b[?25l\x1b[H\x1b[2JPlease make the terminal 80x25 or larger (it is " +
            std::to_string(columns) + "x" + std::to_string(rows) + ").\x1b[?2026l";
        Host.Out.Append(notice);
        Host.Out.Flush();
    }
}

// What the pace needs to know now about a frame for `cause`.
FrameMoment MomentFor(FrameCause cause, bool edge_shown, long long now)
{
    FrameMoment moment;
    moment.Cause = cause;
    moment.EdgeShown = edge_shown;
    moment.ReportOwed = Host.ReportOwed;
    moment.ReportAskedNs = Host.ReportAskedNs;
    moment.NowNs = now;
    moment.FramePeriodNs = Host.Clock.FrameStart(1) - Host.Clock.FrameStart(0);
    moment.Link = Host.Pace;
    return moment;
}

// Asks the pace about a frame for `cause`, and gives up an overdue answer where it says so.
FrameVerdict Pace(const FrameMoment& moment)
{
    FramePlan plan = PaceFrame(moment);
    if (plan.GiveUpReport) {
        GiveUpReport(moment.NowNs);
    }
    return plan.Verdict;
}

// After a stop, once the program runs on: the terminal taken again as it was, and the whole
// screen drawn anew by the next frame (the shell has drawn over it meanwhile).
void TakeBackAfterStop()
{
    ResetPhase phase = TakeTerminalAgain();
    if (phase == OwnedPhase) {
        if (Host.ReportOwed) {
            GiveUpReport(NowNs());
        }
        Host.Out.Append(OwnedModes);
        TakeTerminalSize();  // it may have changed meanwhile; the model is no longer shown
        Host.Out.Flush();
    } else if (phase == PlainPhase) {
        WriteAll("\x1b[?25l", 6);
    }
}

// Shows the emulated screen as it is now, when the pace says so. A retrace edge's frame
// (`edge_shown` from the clock) is made against a copy of the model, so that one the pace
// then skips leaves the model as it is.
void Present(FrameCause cause, bool edge_shown = true)
{
    TakeBackAfterStop();
    if (!Host.Owned) {
        return;
    }
    if (Pace(MomentFor(cause, edge_shown, NowNs())) != FrameVerdict::Send) {
        return;
    }
    if (TakeResize()) {
        TakeTerminalSize();
    }
    long long now = NowNs();
    if (Host.TooSmall) {
        return;
    }
    const FrameSource& shown = Host.Sources[Host.ShownSource];
    FrameSource& made = Host.Sources[1 - Host.ShownSource];
    for (int colour = 0; colour < 16; ++colour) {
        auto rgb = ColourRgb(colour);
        made.Colours[static_cast<std::size_t>(colour)] = {rgb[0], rgb[1], rgb[2]};
    }
    made.BlinkHidden = Host.Clock.BlinkHidden(now);
    made.CursorColumn = Pc.CursorColumn;
    made.CursorRow = Pc.CursorRow;
    made.CursorShown = CursorVisible() && (Pc.CursorStart & 0x1F) <= (Pc.CursorEnd & 0x1F);
    made.Style = CursorStyleOfShape(Pc.CursorStart, Pc.CursorEnd);
    // The blink's phase counts only where some cell of the screen shown blinks.
    bool phase_shows = Host.BlinkShown && made.BlinkHidden != shown.BlinkHidden;
    bool unchanged = Host.Model->Valid && !phase_shows && Pc.TextScreen == shown.Screen &&
                     made.Colours == shown.Colours && made.CursorColumn == shown.CursorColumn &&
                     made.CursorRow == shown.CursorRow && made.CursorShown == shown.CursorShown &&
                     made.Style == shown.Style;
    if (unchanged) {
        return;  // the terminal shows this already
    }
    made.Screen = Pc.TextScreen;
    const TextColours& colours = made.Colours;
    ShownFrame& next = Host.Next;
    BuildShownFrame(next, made.Screen, colours, made.BlinkHidden, Host.Capabilities.SolidBlocks);
    next.CursorColumn = made.CursorColumn;
    next.CursorRow = made.CursorRow;
    next.CursorShown = made.CursorShown;
    next.Style = made.Style;
    if (next.CursorShown && Host.Capabilities.CursorStyles) {
        NoteCursorStyleSent();  // before the frame that sends it
    }
    std::string& out = Host.Out.Bytes;
    std::size_t start = out.size();
    if (cause == FrameCause::RetraceEdge) {
        // The copy goes into storage kept for it, so that no frame allocates.
        *Host.EdgeModel = *Host.Model;
        AppendFrame(out, *Host.EdgeModel, next, Host.Capabilities);
        std::size_t bytes = out.size() - start;
        FrameMoment moment = MomentFor(cause, edge_shown, now);
        moment.FrameBytes = bytes > 0 ? bytes + ReportRequest.size() : 0;
        if (Pace(moment) != FrameVerdict::Send) {
            out.resize(start);
            return;
        }
        std::swap(Host.Model, Host.EdgeModel);  // the pointers
    } else {
        AppendFrame(out, *Host.Model, next, Host.Capabilities);
    }
    Host.UnaskedBytes += out.size() - start;
    bool enough = Host.UnaskedBytes >= ReportEveryBytes ||
                  (cause == FrameCause::RetraceEdge && Host.UnaskedBytes > 0);
    bool ask = enough && Host.AnswersReports && !Host.ReportOwed;
    if (ask) {
        Host.Out.Append(ReportRequest);
    }
    Host.Out.Flush();
    if (ask) {
        Host.ReportOwed = true;
        Host.ReportAskedNs = Host.Out.LastWriteStartNs;
        Host.ReportFrameBytes = Host.UnaskedBytes + ReportRequest.size();
        Host.UnaskedBytes = 0;
    }
    Host.ShownSource = 1 - Host.ShownSource;
    Host.BlinkShown = BlinkVisible(made.Screen, made.Colours);
}

// How long a wait may last before the screen needs showing again for the blink, in ms
// (-1: no limit).
int BlinkTimeoutMs(long long now)
{
    if (!Host.Owned || !Host.BlinkShown || Host.TooSmall) {
        return -1;
    }
    long long until = Host.Clock.NextBlinkChange(now) - now;
    return static_cast<int>(until / 1'000'000LL) + 1;
}

// The shorter of two poll time-outs in ms, where -1 is none.
int ShorterTimeout(int timeout_ms, int other_ms)
{
    return timeout_ms < 0 ? other_ms : std::min(timeout_ms, other_ms);
}

// Before the mode set: the terminal's cursor follows the emulated one.
void FollowCursorInPlainPhase()
{
    TakeBackAfterStop();
    bool hidden = !CursorVisible();
    if (Host.Owned || hidden == Host.PlainCursorHidden) {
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
    TerminalCapabilities& terminal = Host.Capabilities;
    terminal.Depth = ChooseColourDepth(term, colorterm != nullptr ? colorterm : "", in_gnu_screen);
    terminal.CursorStyles = std::strcmp(term, "linux") != 0;  // it has a CSI ? c of its own
    terminal.SolidBlocks = terminal.Depth != ColourDepth::Ansi16;
    // GNU screen erases in the default background unless told `defbce on`; tmux erases in the
    // current one, but leaves erased cells out of what capture-pane and its buffers read.
    // Inside either, what the outer terminal would do does not count (HostTakeScreen).
    Host.InMultiplexer = in_gnu_screen || std::getenv("TMUX") != nullptr;
    Host.Clock.EpochNs = NowNs();
    PrepareGivingBack();
    InstallSignalHandlers();
}

void HostTakeScreen()
{
    SetResetPhase(OwnedPhase);
    EnterRawInput();
    Host.Owned = true;
    Host.Out.Append(OwnedModes);
    TerminalAnswers answers = ProbeTerminal(Host.Out, Host.Input, Host.Pace);
    if (answers.Unanswered > 0) {
        Host.LateAnswers = answers.Unanswered;
        Host.LateUntilNs = NowNs() + LateAnswerWindowNs;
    }
    Host.AnswersReports = answers.AnswersReports;
    Host.Capabilities.AmbiguousWide = answers.AmbiguousWide;
    // What the terminal clears cells with is relied on only where it is known.
    ClearedCells cleared =
        ClearedCellsOf(Host.InMultiplexer ? TerminalKind::Unknown : answers.Kind);
    Host.Capabilities.BackColourErase = cleared.ErasedInBackground;
    Host.Capabilities.ScrollBackColour = cleared.ScrolledInBackground;
    TakeTerminalSize();
    Host.Out.Flush();
    // A real VGA's retrace runs at no fixed phase to a program's start; this one starts with
    // the display, so the first frame goes out at once.
    Host.Clock.StartAt(NowNs());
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
    TakeInput();
    // DOS drops what was typed ahead of the break.
    auto found = std::find_if(Host.Keys.begin(), Host.Keys.end(),
                              [](std::uint16_t key) { return (key & 0xFF) == 3; });
    if (found == Host.Keys.end()) {
        return false;
    }
    Host.Keys.erase(Host.Keys.begin(), found + 1);
    return true;
}

std::uint16_t HostReadKey()
{
    EnterRawInput();
    FollowCursorInPlainPhase();
    if (Host.ReportOwed) {
        TakeInput();
    }
    // Keys typed ahead are taken without a frame when the terminal is behind; once the
    // program waits, what it shows reaches the terminal after the answer owed (or its
    // time-out).
    if (Host.Keys.empty()) {
        AwaitReport();
    }
    Present(FrameCause::AwaitingKey);
    while (Host.Keys.empty()) {
        long long now = NowNs();
        int timeout_ms = BlinkTimeoutMs(now);
        if (ReportStillOwed(now)) {
            // Wake for the time-out, so a frame held back for an answer that never comes
            // still goes out.
            timeout_ms = ShorterTimeout(timeout_ms, ReportTimeLeftMs(now));
        }
        bool partial = !Host.Input.empty();
        int quiet_ms = AnswerExpected(now) ? AnswerEscapeMs : EscapeMs;
        if (partial) {
            timeout_ms = ShorterTimeout(timeout_ms, quiet_ms);
        }
        if (partial && LateAnswerPossible(now)) {
            // The start of a late answer waits for its rest until it is no longer looked for.
            timeout_ms = ShorterTimeout(
                timeout_ms, static_cast<int>((Host.LateUntilNs - now) / 1'000'000LL) + 1);
        }
        bool got_bytes = ReadTty(Host.Input, timeout_ms);
        if (got_bytes) {
            DecodeInput(false);
        } else if (partial && NowNs() - now >= quiet_ms * 1'000'000LL) {
            DecodeInput(true);  // quiet long enough: a lone Escape is the Escape key
        }
        if (Host.Keys.empty()) {
            Present(FrameCause::AwaitingKey);  // a blink, a resize, a frame held for the answer
        }
    }
    std::uint16_t key = Host.Keys.front();
    Host.Keys.pop_front();
    return key;
}

bool HostRetrace()
{
    if (Host.RetraceLatched) {
        Host.RetraceLatched = false;
        return true;
    }
    return Host.Clock.InRetrace(NowNs());
}

void HostAwaitRetrace(bool set)
{
    long long now = NowNs();
    if (!set) {
        Host.RetraceLatched = false;
        if (Host.Clock.InRetrace(now)) {
            SleepUntil(Host.Clock.RetraceEndAfter(now));
        }
        return;
    }
    if (Host.RetraceLatched || Host.Clock.InRetrace(now)) {
        return;
    }
    RetraceClock::Edge edge =
        Host.Clock.AwaitEdge(now, Host.Out.LastWriteStartNs, Host.Out.LastWriteEndNs);
    if (edge.WakeNs > now) {
        SleepReadingAnswer(edge.WakeNs);
        // Reading the flag right after waking finds it set, however late the wake-up.
        Host.RetraceLatched = true;
    }
    if (edge.Show && Host.ReportOwed) {
        TakeInput();  // the answer may have come
    }
    // The program keeps its pace whether or not this edge's frame goes out.
    Present(FrameCause::RetraceEdge, edge.Show);
}

void HostPaletteLoaded()
{
    // The next frame reads the DAC.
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
        if (Host.Owned && Host.BlinkShown) {
            wake = std::min(wake, Host.Clock.NextBlinkChange(now));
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
    if (Host.Owned) {
        Host.Out.Bytes.clear();  // a frame not yet out: the way back blanks it anyway
    }
    Host.Out.Flush();
    AwaitAnswersAtExit();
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
