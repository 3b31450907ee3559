// The terminal host: the emulated PC on the user's terminal through termios and escape
// sequences. Until the program sets the video mode its console text goes out as plain text
// in the terminal's own colours; from then on the host owns the terminal (alternate screen,
// raw input) and shows the emulated screen frame by frame. Every way out gives the terminal
// back as it was, signals and crashes included.

#include "console/TextConsole.h"
#include "host/Host.h"
#include "host/RetraceClock.h"
#include "host/terminal/Charset.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/FrameDiff.h"
#include "host/terminal/KeyDecoder.h"
#include "host/terminal/LinkPace.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace {

// Exit code when there is no terminal to run on, or it went away (README, "Exit codes").
constexpr int NoTerminalExitCode = 1;
constexpr int BreakExitCode = 255;

constexpr long long SecondNs = 1'000'000'000LL;

// Input quiet this long after an Escape makes it the Escape key, not a sequence's start.
constexpr int EscapeMs = 50;

// The cursor position request that follows a frame; its answer says the terminal has taken
// everything before it.
constexpr std::string_view ReportRequest = "\x1b[6n";
// A retrace edge's frame goes out only when the terminal, at the pace its last answer showed,
// reads it within this many frame periods: the end of an animation waits at most that long
// behind it. One that falls behind once then gets the screen again at its end, not frames
// that grow with every step it missed (a slide-in's, say).
constexpr long long FitFrames = 4;
// An answer that has not come after this long is taken as lost, so a terminal that stops
// answering cannot hold the display back for longer.
constexpr long long ReportTimeoutNs = 500'000'000LL;

// What is needed to give the terminal back, also from a signal handler: the bytes to write
// and the termios to restore.
enum ResetPhase : int {
    NothingToReset = 0,
    PlainPhase = 1,  // before the mode set: only the cursor may have been hidden
    OwnedPhase = 2,  // the host owns the terminal
};

volatile std::sig_atomic_t CurrentPhase = NothingToReset;
volatile std::sig_atomic_t TermiosChanged = 0;
termios SavedTermios{};
constexpr char PlainReset[] = "\x1b[?25h";
constexpr std::size_t OwnedResetCapacity = 128;
char OwnedReset[OwnedResetCapacity] = {};
std::size_t OwnedResetLength = 0;
// The same, once a cursor shape has been sent.
char StyledReset[OwnedResetCapacity] = {};
std::size_t StyledResetLength = 0;
volatile std::sig_atomic_t CursorStyleSent = 0;

volatile std::sig_atomic_t ResizePending = 0;
int WakeRead = -1;  // the SIGWINCH handler writes a byte to WakeWrite
int WakeWrite = -1;

struct HostState {
    RetraceClock Clock;
    FrameEncoder Encoder;
    // Before the mode set.
    bool PlainCursorHidden = false;
    // From the mode set on.
    bool Owned = false;
    bool RawInput = false;
    TerminalModel Model;
    TerminalModel EdgeModel;  // a retrace edge's frame is made against this copy of Model
    ShownFrame Next;
    bool TooSmall = false;
    bool BlinkShown = false;  // the frame shown has cells that blink
    long long LastWriteStartNs = 0;
    long long LastWriteEndNs = 0;
    bool RetraceLatched = false;
    // Flow control by round trip. A terminal can take frames more slowly than the retrace
    // makes them, and the kernel's buffer between hides it: writes do not block until some
    // 20 KB are queued. So a frame ends with a cursor position request, and while its answer
    // is owed no frame goes out at a retrace edge; the screen the program draws meanwhile is
    // shown once the answer has come. Only a terminal that answered the start-up probe is
    // asked, and at most one answer is owed at a time. The round trips also say how fast the
    // terminal reads: a retrace edge's frame that it could not take soon (FitFrames) is not
    // sent either, so that it cannot hold back the frames after it.
    bool AnswersReports = false;
    bool ReportOwed = false;
    long long ReportAskedNs = 0;       // when the request owed went out
    std::size_t ReportFrameBytes = 0;  // the frame it follows, with the request
    LinkPace Pace;
    bool ToneOn = false;
    std::string Out;
    std::string Input;  // bytes read and not yet decoded
    std::deque<std::uint16_t> Keys;
};

HostState Tty;

long long NowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * SecondNs + now.tv_nsec;
}

void SleepUntil(long long time_ns)
{
    timespec until{};
    until.tv_sec = time_ns / SecondNs;
    until.tv_nsec = time_ns % SecondNs;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Async-signal-safe: writes what it can, ignoring errors.
void WriteQuietly(const char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// Async-signal-safe: the terminal as it was before the program, for whatever phase it is in.
void GiveTerminalBack()
{
    int saved_errno = errno;
    if (CurrentPhase == OwnedPhase && CursorStyleSent) {
        WriteQuietly(StyledReset, StyledResetLength);
    } else if (CurrentPhase == OwnedPhase) {
        WriteQuietly(OwnedReset, OwnedResetLength);
    } else if (CurrentPhase == PlainPhase) {
        WriteQuietly(PlainReset, sizeof PlainReset - 1);
    }
    CurrentPhase = NothingToReset;
    if (TermiosChanged) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &SavedTermios);
        TermiosChanged = 0;
    }
    errno = saved_errno;
}

void OnEndingSignal(int signal_number)
{
    GiveTerminalBack();
    if (signal_number == SIGINT) {
        _exit(BreakExitCode);
    }
    // Die of the signal itself, so the shell reports it; it is delivered as the handler returns.
    std::signal(signal_number, SIG_DFL);
    raise(signal_number);
}

void OnResize(int)
{
    int saved_errno = errno;
    ResizePending = 1;
    char byte = 0;
    if (write(WakeWrite, &byte, 1) < 0) {
        // The pipe is full: a wake-up is waiting already.
    }
    errno = saved_errno;
}

void InstallHandler(int signal_number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal_number, &action, nullptr);
}

[[noreturn]] void TerminalLost()
{
    GiveTerminalBack();
    _exit(NoTerminalExitCode);
}

void WriteAll(const char* bytes, std::size_t length)
{
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd out{STDOUT_FILENO, POLLOUT, 0};
                poll(&out, 1, -1);
                continue;
            }
            TerminalLost();  // EPIPE, EIO: nobody is reading any more
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

void Flush()
{
    if (Tty.Out.empty()) {
        return;
    }
    Tty.LastWriteStartNs = NowNs();
    WriteAll(Tty.Out.data(), Tty.Out.size());
    Tty.LastWriteEndNs = NowNs();
    Tty.Out.clear();
}

void Append(std::string_view bytes)
{
    Tty.Out += bytes;
}

// The way back from the owned terminal, in the order that leaves no mode half undone;
// `with_style` also puts the cursor's shape back to the user's (DECSCUSR 0).
void BuildOwnedReset(bool with_style, char* reset, std::size_t& reset_length)
{
    std::string bytes = "\x1b[?2026l\x1b[0m\x1b[r\x1b[?7h\x1b[?1007l";
    if (with_style) {
        bytes += "\x1b[0 q";
    }
    bytes += "\x1b[?25h";
    // Blank the alternate screen before leaving it: where there is none to leave (older Linux
    // consoles, GNU screen without altscreen) the picture does not stay behind.
    bytes += "\x1b[H\x1b[2J";
    bytes += "\x1b[?1049l";
    reset_length = std::min(bytes.size(), OwnedResetCapacity);
    std::memcpy(reset, bytes.data(), reset_length);
}

// No echo, no line editing, no signals from keys (Ctrl-C reads as 3), bytes as typed.
void EnterRawInput()
{
    if (Tty.RawInput) {
        return;
    }
    termios raw = SavedTermios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    TermiosChanged = 1;
    tcsetattr(STDIN_FILENO, TCSADRAIN, &raw);
    Tty.RawInput = true;
}

// Reads what the terminal has sent, waiting up to `timeout_ns` (negative: no limit) for
// something to come. False when nothing came (a time-out or a wake-up).
bool ReadInputWithin(long long timeout_ns)
{
    pollfd fds[2] = {};
    fds[0] = {STDIN_FILENO, POLLIN, 0};
    fds[1] = {WakeRead, POLLIN, 0};
    timespec timeout{};
    timeout.tv_sec = timeout_ns / SecondNs;
    timeout.tv_nsec = timeout_ns % SecondNs;
    int ready = ppoll(fds, 2, timeout_ns < 0 ? nullptr : &timeout, nullptr);
    if (ready <= 0) {
        return false;
    }
    if (fds[1].revents & POLLIN) {
        char drain[64];
        while (read(WakeRead, drain, sizeof drain) > 0) {
        }
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL) && !(fds[0].revents & POLLIN)) {
        TerminalLost();
    }
    if (!(fds[0].revents & POLLIN)) {
        return false;
    }
    char bytes[256];
    ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
    if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) {
        TerminalLost();  // end of input or EIO: the terminal is gone
    }
    if (count > 0) {
        Tty.Input.append(bytes, static_cast<std::size_t>(count));
    }
    return count > 0;
}

// The same with the time-out in ms (-1: no limit).
bool ReadInput(int timeout_ms)
{
    return ReadInputWithin(timeout_ms < 0 ? -1 : timeout_ms * 1'000'000LL);
}

// Turns the bytes read into keys, as far as they go.
void DecodeInput(bool input_quiet)
{
    while (!Tty.Input.empty()) {
        DecodeResult result = DecodeKey(Tty.Input, input_quiet, Tty.ReportOwed);
        if (result.Status == DecodeStatus::NeedMore) {
            return;
        }
        if (result.Status == DecodeStatus::Key) {
            Tty.Keys.push_back(result.Key);
        }
        if (result.Status == DecodeStatus::Report) {
            Tty.ReportOwed = false;
            Tty.Pace.TookFrame(Tty.ReportFrameBytes, NowNs() - Tty.ReportAskedNs);
        }
        Tty.Input.erase(0, result.Used);
    }
}

// Takes in what the terminal has sent so far, without waiting.
void TakeInput()
{
    while (ReadInput(0)) {
    }
    DecodeInput(false);
}

// Whether the answer to the last request is still owed at `now`; one overdue is given up.
bool ReportStillOwed(long long now)
{
    if (Tty.ReportOwed && now - Tty.ReportAskedNs >= ReportTimeoutNs) {
        Tty.ReportOwed = false;
    }
    return Tty.ReportOwed;
}

// How long, in ms rounded up, until the answer owed is overdue.
int ReportTimeLeftMs(long long now)
{
    long long left_ns = Tty.ReportAskedNs + ReportTimeoutNs - now;
    return static_cast<int>(left_ns / 1'000'000LL) + 1;
}

// Sleeps until `time_ns`; while an answer is owed, reads the input meanwhile, so that the
// answer's round trip is timed as it comes.
void SleepReadingAnswer(long long time_ns)
{
    for (long long now = NowNs(); Tty.ReportOwed && now < time_ns; now = NowNs()) {
        if (ReadInputWithin(time_ns - now)) {
            DecodeInput(false);
        }
    }
    SleepUntil(time_ns);
}

// Waits until the answer owed has come or is overdue; keys read meanwhile are kept.
void AwaitReport()
{
    for (long long now = NowNs(); ReportStillOwed(now); now = NowNs()) {
        if (ReadInput(ReportTimeLeftMs(now))) {
            DecodeInput(false);
        }
    }
}

void ReadTerminalSize(int& columns, int& rows)
{
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = ScreenColumns;
        rows = ScreenRows;
    }
}

void TakeTerminalSize()
{
    int columns = 0;
    int rows = 0;
    ReadTerminalSize(columns, rows);
    Tty.Encoder.Layout = CentredLayout(columns, rows);
    Tty.TooSmall = columns < ScreenColumns || rows < ScreenRows;
    Tty.Model.Valid = false;
    if (Tty.TooSmall) {
        std::string notice =
            "\x1b[?2026h\x1b[0m\x1b[?25l\x1b[H\x1b[2JPlease make the terminal 80x25 or larger (it is " +
            std::to_string(columns) + "x" + std::to_string(rows) + ").\x1b[?2026l";
        Append(notice);
        Flush();
    }
}

// Ends the program before it has drawn anything, with one line on standard error that says
// why; the terminal is given back first.
[[noreturn]] void RefuseToStart(std::string_view reason)
{
    GiveTerminalBack();
    std::string line = std::string(reason) + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Nothing more can be said.
    }
    _exit(NoTerminalExitCode);
}

// Writes `bytes`, which end in a cursor position request, and waits a bounded time for the
// report; Found is false when none came.
CursorReport AskCursorPosition(std::string_view bytes)
{
    constexpr long long AnswerNs = 300'000'000LL;
    Append(bytes);
    Flush();
    long long deadline = NowNs() + AnswerNs;
    for (long long now = NowNs(); now < deadline; now = NowNs()) {
        CursorReport report = FindCursorReport(Tty.Input);
        if (report.Found) {
            Tty.Pace.TookRequest(now - Tty.LastWriteStartNs);
            Tty.Input.erase(report.Start, report.Length);
            return report;
        }
        ReadInput(static_cast<int>((deadline - now) / 1'000'000LL) + 1);
    }
    return {};
}

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG). A locale that is not
// installed is taken by its name, which still says what the user meant.
std::string LocaleCharset()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (locale == nullptr) {
        return std::string(CharsetOfLocaleName(
            LocaleName(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))));
    }
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
}

// Asks the terminal, before anything is drawn, whether it takes UTF-8 (Charset.h), and ends
// the program with a line that says how to mend it when it does not. Then asks how wide it
// draws a box-drawing glyph: one is written at the start of a row and the cursor position is
// asked for. A terminal that draws East Asian ambiguous characters wide (a CJK setting) puts
// the cursor in column 3; the frames then place every glyph after a box or block glyph
// explicitly, so the rows keep their shape. A terminal that does not answer is taken as
// drawing them one cell wide, and is not asked twice.
void ProbeTerminal()
{
    CursorReport utf8 = AskCursorPosition(Utf8Probe);
    std::string charset = utf8.Found ? std::string() : LocaleCharset();
    Utf8Verdict verdict = JudgeUtf8(utf8, IsUtf8Charset(charset));
    if (verdict != Utf8Verdict::Takes) {
        RefuseToStart(Utf8RefusalLine(verdict, charset));
    }
    if (!utf8.Found) {
        return;
    }
    Tty.AnswersReports = true;
    CursorReport box = AskCursorPosition("\x1b[2;1H\xe2\x94\x80\x1b[6n");
    Tty.Encoder.AmbiguousWide = box.Found && box.Column >= 3;
}

CursorStyle StyleOfShape(std::uint8_t start_line, std::uint8_t end_line)
{
    int height = (end_line & 0x1F) - (start_line & 0x1F);
    return height >= 3 ? CursorStyle::Block : CursorStyle::Underline;
}

// Shows the emulated screen as it is now. With `at_edge` (a retrace edge's frame, which
// later ones replace) only when the terminal can take it soon (FitFrames).
void Present(bool at_edge)
{
    if (!Tty.Owned) {
        return;
    }
    if (ResizePending) {
        ResizePending = 0;
        TakeTerminalSize();
    }
    long long now = NowNs();
    if (Tty.TooSmall) {
        return;
    }
    TextColours colours{};
    for (int colour = 0; colour < 16; ++colour) {
        auto rgb = ColourRgb(colour);
        colours[static_cast<std::size_t>(colour)] = {rgb[0], rgb[1], rgb[2]};
    }
    ShownFrame& next = Tty.Next;
    ShowCells(next, Pc.TextScreen, colours, Tty.Clock.BlinkHidden(now));
    next.CursorColumn = Pc.CursorColumn;
    next.CursorRow = Pc.CursorRow;
    next.CursorShown = CursorVisible() && (Pc.CursorStart & 0x1F) <= (Pc.CursorEnd & 0x1F);
    next.Style = StyleOfShape(Pc.CursorStart, Pc.CursorEnd);
    if (next.CursorShown && Tty.Encoder.CursorStyles) {
        CursorStyleSent = 1;  // before the frame that sends it
    }
    std::size_t start = Tty.Out.size();
    if (at_edge) {
        // Made against a copy of the model, so that a frame not sent leaves it as it is. The
        // copy goes into storage kept for it, so that no frame allocates.
        Tty.EdgeModel = Tty.Model;
        AppendFrame(Tty.Out, Tty.EdgeModel, next, Tty.Encoder);
        long long budget_ns = FitFrames * (Tty.Clock.FrameStart(1) - Tty.Clock.FrameStart(0));
        std::size_t bytes = Tty.Out.size() - start;
        if (bytes > 0 && !Tty.Pace.Fits(bytes + ReportRequest.size(), budget_ns)) {
            Tty.Out.resize(start);
            return;
        }
        std::swap(Tty.Model, Tty.EdgeModel);
    } else {
        AppendFrame(Tty.Out, Tty.Model, next, Tty.Encoder);
    }
    std::size_t frame_bytes = Tty.Out.size() - start + ReportRequest.size();
    bool ask = !Tty.Out.empty() && Tty.AnswersReports && !Tty.ReportOwed;
    if (ask) {
        Append(ReportRequest);
    }
    Flush();
    if (ask) {
        Tty.ReportOwed = true;
        Tty.ReportAskedNs = Tty.LastWriteStartNs;
        Tty.ReportFrameBytes = frame_bytes;
    }
    Tty.BlinkShown = BlinkVisible(Pc.TextScreen, colours);
}

// How long a wait may last before the screen needs showing again for the blink, in ms
// (-1: no limit).
int BlinkTimeoutMs(long long now)
{
    if (!Tty.Owned || !Tty.BlinkShown || Tty.TooSmall) {
        return -1;
    }
    long long until = Tty.Clock.NextBlinkChange(now) - now;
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
    bool hidden = !CursorVisible();
    if (Tty.Owned || hidden == Tty.PlainCursorHidden) {
        return;
    }
    Tty.PlainCursorHidden = hidden;
    if (hidden) {
        CurrentPhase = PlainPhase;
        WriteAll("\x1b[?25l", 6);
    } else {
        WriteAll("\x1b[?25h", 6);
        CurrentPhase = NothingToReset;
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
    if (tcgetattr(STDIN_FILENO, &SavedTermios) != 0) {
        RefuseToStart("vesk: cannot read the terminal's settings");
    }
    const char* colorterm = std::getenv("COLORTERM");
    // GNU screen sets STY in its windows, and TERM to screen or screen.<outer>.
    bool in_gnu_screen = std::getenv("STY") != nullptr && std::strncmp(term, "screen", 6) == 0;
    Tty.Encoder.Depth =
        ChooseColourDepth(term, colorterm != nullptr ? colorterm : "", in_gnu_screen);
    Tty.Encoder.CursorStyles = std::strcmp(term, "linux") != 0;  // it has a CSI ? c of its own
    // GNU screen erases in the default background unless told `defbce on`; tmux erases in the
    // current one, but leaves erased cells out of what capture-pane and its buffers read.
    Tty.Encoder.BackColourErase = !in_gnu_screen && std::getenv("TMUX") == nullptr;
    Tty.Clock.EpochNs = NowNs();
    BuildOwnedReset(false, OwnedReset, OwnedResetLength);
    BuildOwnedReset(true, StyledReset, StyledResetLength);
    std::atexit(GiveTerminalBack);

    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        WakeRead = wake[0];
        WakeWrite = wake[1];
    }
    std::signal(SIGPIPE, SIG_IGN);
    InstallHandler(SIGWINCH, OnResize);
    for (int signal_number :
         {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        InstallHandler(signal_number, OnEndingSignal);
    }
}

void HostTakeScreen()
{
    CurrentPhase = OwnedPhase;
    EnterRawInput();
    Tty.Owned = true;
    // Alternate screen, no autowrap (a wide glyph in column 80 cannot scroll the screen),
    // wheel as cursor keys, cursor hidden until the first frame places it.
    Append("\x1b[?1049h\x1b[?7l\x1b[?1007h\x1b[?25l\x1b[0m");
    ProbeTerminal();
    TakeTerminalSize();
    Flush();
    // A real VGA's retrace runs at no fixed phase to a program's start; this one starts with
    // the display, so the first frame goes out at once.
    Tty.Clock.StartAt(NowNs());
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
    Present(false);
}

bool HostBreakPending()
{
    if (!Tty.RawInput) {
        return false;  // the terminal's own Ctrl-C is still SIGINT
    }
    while (ReadInput(0)) {
    }
    DecodeInput(false);
    // DOS drops what was typed ahead of the break.
    auto found = std::find_if(Tty.Keys.begin(), Tty.Keys.end(),
                              [](std::uint16_t key) { return (key & 0xFF) == 3; });
    if (found == Tty.Keys.end()) {
        return false;
    }
    Tty.Keys.erase(Tty.Keys.begin(), found + 1);
    return true;
}

std::uint16_t HostReadKey()
{
    EnterRawInput();
    FollowCursorInPlainPhase();
    if (Tty.ReportOwed) {
        TakeInput();
    }
    // Keys typed ahead are taken without a frame when the terminal is behind; once the
    // program waits, what it shows reaches the terminal after the answer owed (or its
    // time-out).
    if (Tty.Keys.empty()) {
        AwaitReport();
    }
    if (!ReportStillOwed(NowNs())) {
        Present(false);
    }
    while (Tty.Keys.empty()) {
        long long now = NowNs();
        int timeout_ms = BlinkTimeoutMs(now);
        if (ReportStillOwed(now)) {
            // Wake for the time-out, so a frame held back for an answer that never comes
            // still goes out.
            timeout_ms = ShorterTimeout(timeout_ms, ReportTimeLeftMs(now));
        }
        bool partial = !Tty.Input.empty();
        if (partial) {
            timeout_ms = ShorterTimeout(timeout_ms, EscapeMs);
        }
        bool got_bytes = ReadInput(timeout_ms);
        if (got_bytes) {
            DecodeInput(false);
        } else if (partial && NowNs() - now >= EscapeMs * 1'000'000LL) {
            DecodeInput(true);  // quiet long enough: a lone Escape is the Escape key
        }
        if (Tty.Keys.empty() && !ReportStillOwed(NowNs())) {
            Present(false);  // a blink, a resize, a frame held back for the answer
        }
    }
    std::uint16_t key = Tty.Keys.front();
    Tty.Keys.pop_front();
    return key;
}

bool HostRetrace()
{
    if (Tty.RetraceLatched) {
        Tty.RetraceLatched = false;
        return true;
    }
    return Tty.Clock.InRetrace(NowNs());
}

void HostAwaitRetrace(bool set)
{
    long long now = NowNs();
    if (!set) {
        Tty.RetraceLatched = false;
        if (Tty.Clock.InRetrace(now)) {
            SleepUntil(Tty.Clock.RetraceEndAfter(now));
        }
        return;
    }
    if (Tty.RetraceLatched || Tty.Clock.InRetrace(now)) {
        return;
    }
    RetraceClock::Edge edge = Tty.Clock.AwaitEdge(now, Tty.LastWriteStartNs, Tty.LastWriteEndNs);
    if (edge.WakeNs > now) {
        SleepReadingAnswer(edge.WakeNs);
        // Reading the flag right after waking finds it set, however late the wake-up.
        Tty.RetraceLatched = true;
    }
    if (!edge.Show) {
        return;
    }
    if (Tty.ReportOwed) {
        TakeInput();
    }
    if (ReportStillOwed(NowNs())) {
        return;  // the program keeps its pace; this edge's frame is not shown
    }
    Present(true);
}

void HostPaletteLoaded()
{
    // The next frame reads the DAC.
}

void HostTone(int frequency_hz)
{
    if (frequency_hz > 0 && !Tty.ToneOn) {
        HostBell();
    }
    Tty.ToneOn = frequency_hz > 0;
}

void HostSilence()
{
    Tty.ToneOn = false;
}

void HostDelay(int delay_ms)
{
    if (delay_ms <= 0) {
        return;
    }
    long long until = NowNs() + delay_ms * 1'000'000LL;
    for (long long now = NowNs(); now < until; now = NowNs()) {
        long long wake = until;
        if (Tty.Owned && Tty.BlinkShown) {
            wake = std::min(wake, Tty.Clock.NextBlinkChange(now));
        }
        SleepUntil(wake);
        if (wake < until || ResizePending) {
            Present(false);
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
    Flush();
    // An answer still on its way would reach the shell as typed text.
    AwaitReport();
    GiveTerminalBack();
    if (!message.empty()) {
        std::string line(message);
        line += '\n';
        WriteAll(line.data(), line.size());
    }
    _exit(exit_code);
}
