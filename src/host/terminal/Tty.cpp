#include "host/terminal/Tty.h"

#include "console/TextConsole.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int BreakExitCode = 255;

constexpr long long SecondNs = 1'000'000'000LL;

// What is needed to give the terminal back, also from a signal handler: the bytes to write
// and the termios to restore.
volatile std::sig_atomic_t CurrentPhase = NothingToReset;  // a ResetPhase
volatile std::sig_atomic_t TermiosChanged = 0;  // the terminal's settings are not the user's
termios SavedTermios{};                         // the user's, as the program found them
constexpr char PlainReset[] = "\x1b[?25h";      // the plain phase's: the cursor shown again
constexpr std::size_t OwnedResetCapacity = 128;
// The owned phase's, made before anything is owned (BuildOwnedReset), its length in bytes.
char OwnedReset[OwnedResetCapacity] = {};
std::size_t OwnedResetLength = 0;
// The same, once a cursor shape has been sent.
char StyledReset[OwnedResetCapacity] = {};
std::size_t StyledResetLength = 0;
volatile std::sig_atomic_t CursorStyleSent = 0;  // a frame sends, or has sent, a cursor shape

bool RawInput = false;  // EnterRawInput has set the terminal's input modes
termios RawTermios{};   // the settings EnterRawInput made, to make again after a stop

// The terminal opened once more, non-blocking, for giving it back: a terminal that has
// stopped reading (a stalled ssh, a paused terminal) cannot hold the way out up. It is opened
// when first needed (OpenGiveBackOutput), through /proc, whose first use takes longer than
// the rest of the start before the first write (ttyname_r reads it too); without /proc by
// the pseudo-terminal's name, made from its device number (GiveBackName; empty for another
// kind of terminal); where neither opens it, the way back writes to standard output.
volatile std::sig_atomic_t GiveBackOutput = -1;
char GiveBackName[32] = {};
dev_t GiveBackDevice = 0;
// How long giving back waits for a slow terminal to take the bytes, before and after the
// frames still queued for it are dropped.
constexpr long long GiveBackWaitNs = 100'000'000LL;

volatile std::sig_atomic_t ResizeCame = 0;  // a SIGWINCH not yet taken
// A SIGCONT, or a stop that did not happen, not yet taken.
volatile std::sig_atomic_t ResumeCame = 0;
// What a stop gave back, to take again once the program runs on: a ResetPhase, and whether
// the settings were raw.
volatile std::sig_atomic_t StoppedPhase = NothingToReset;
volatile std::sig_atomic_t StoppedRaw = 0;
int WakeRead = -1;  // the SIGWINCH and SIGCONT handlers write a byte to WakeWrite
int WakeWrite = -1;

// Async-signal-safe: the time on the same clock as NowNs.
long long ClockNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * SecondNs + now.tv_nsec;
}

// Async-signal-safe: GiveBackOutput, where it can be opened.
void OpenGiveBackOutput()
{
    constexpr int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    if (GiveBackOutput >= 0) {
        return;
    }
    int output = open("/proc/self/fd/1", flags);
    if (output < 0 && GiveBackName[0] != '\0') {
        output = open(GiveBackName, flags);
        // The same name may be another terminal in another mount of /dev/pts.
        struct stat opened {};
        if (output >= 0 && (fstat(output, &opened) != 0 || opened.st_rdev != GiveBackDevice)) {
            close(output);
            output = -1;
        }
    }
    GiveBackOutput = output;
}

// Async-signal-safe: writes what the terminal takes within `limit_ns`, never waiting longer;
// true when all of it went.
bool WriteWithin(const char* bytes, std::size_t length, long long limit_ns)
{
    OpenGiveBackOutput();
    int output = GiveBackOutput >= 0 ? GiveBackOutput : STDOUT_FILENO;
    long long deadline = ClockNs() + limit_ns;
    while (length > 0) {
        ssize_t written = write(output, bytes, length);
        if (written > 0) {
            bytes += written;
            length -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        long long left_ns = deadline - ClockNs();
        if (written == 0 || errno != EAGAIN || left_ns <= 0) {
            return false;
        }
        pollfd out{output, POLLOUT, 0};
        poll(&out, 1, static_cast<int>(left_ns / 1'000'000LL) + 1);
    }
    return true;
}

void WakeMainPath()
{
    char byte = 0;
    if (write(WakeWrite, &byte, 1) < 0) {
        // The pipe is full: a wake-up is waiting already.
    }
}

// The signals whose default action ends the process, apart from SIGPIPE (ignored: a write
// then fails with EPIPE) and the real-time ones (InstallSignalHandlers).
constexpr int EndingSignals[] = {
    SIGINT,    SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
    SIGXFSZ,   SIGIO,   SIGSYS, SIGTRAP, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,    SIGABRT,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};
// Those that come from the program's own faults, never from outside only.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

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

// TSTP, TTIN, TTOU: the terminal goes back to the shell, the program stops as the signal's
// default action would, and once continued the main path takes the terminal again.
void OnStopSignal(int signal_number)
{
    int saved_errno = errno;
    if (CurrentPhase != NothingToReset || TermiosChanged) {
        StoppedPhase = CurrentPhase;
        StoppedRaw = TermiosChanged;
        GiveTerminalBack();
    }
    struct sigaction handler {};
    sigaction(signal_number, nullptr, &handler);
    std::signal(signal_number, SIG_DFL);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal_number);
    sigset_t blocked;
    sigprocmask(SIG_UNBLOCK, &unblock, &blocked);
    raise(signal_number);  // stops here until SIGCONT (an orphaned group does not stop)
    sigprocmask(SIG_SETMASK, &blocked, nullptr);
    sigaction(signal_number, &handler, nullptr);
    ResumeCame = 1;
    WakeMainPath();
    errno = saved_errno;
}

void OnResume(int)
{
    int saved_errno = errno;
    ResumeCame = 1;
    WakeMainPath();
    errno = saved_errno;
}

void OnResize(int)
{
    int saved_errno = errno;
    ResizeCame = 1;
    WakeMainPath();
    errno = saved_errno;
}

// `handler` for `signal_number`, the other signals held off while it runs; the call it
// interrupts goes on, unless `restart` is false (it then fails with EINTR). A signal the
// program was started with ignored (nohup, a shell's background job) stays ignored, unless
// it is one of the program's own faults: one call sets the handler and reads what was there,
// and an ignored one is put back, the caller holding the signals off meanwhile so that none
// finds the handler in between.
void InstallHandler(int signal_number, void (*handler)(int), bool restart = true)
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    action.sa_flags = restart ? SA_RESTART : 0;
    struct sigaction before {};
    sigaction(signal_number, &action, &before);
    bool fault = std::find(std::begin(FaultSignals), std::end(FaultSignals), signal_number) !=
                 std::end(FaultSignals);
    if (before.sa_handler == SIG_IGN && !fault) {
        sigaction(signal_number, &before, nullptr);
    }
}

// tcsetattr, again where a signal cut it short.
void SetTerminalSettings(int when, const termios& settings)
{
    while (tcsetattr(STDIN_FILENO, when, &settings) != 0 && errno == EINTR) {
    }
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

}  // namespace

long long NowNs()
{
    return ClockNs();
}

void SleepUntil(long long time_ns)
{
    timespec until{};
    until.tv_sec = time_ns / SecondNs;
    until.tv_nsec = time_ns % SecondNs;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void WriteAll(const char* bytes, std::size_t length)
{
    while (length > 0) {
        if (StoppedPhase == OwnedPhase) {
            // A stop gave the terminal back in the middle: the rest of the frame would land
            // on the shell's screen, and the screen is drawn whole once it is taken again.
            return;
        }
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

void TtyOutput::Flush()
{
    if (Bytes.empty()) {
        return;
    }
    LastWriteStartNs = NowNs();
    WriteAll(Bytes.data(), Bytes.size());
    LastWriteEndNs = NowNs();
    Bytes.clear();
}

bool ReadTtyWithin(std::string& input, long long timeout_ns)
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
        input.append(bytes, static_cast<std::size_t>(count));
    }
    return count > 0;
}

bool ReadTty(std::string& input, int timeout_ms)
{
    return ReadTtyWithin(input, timeout_ms < 0 ? -1 : timeout_ms * 1'000'000LL);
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

bool SaveTerminalSettings()
{
    return tcgetattr(STDIN_FILENO, &SavedTermios) == 0;
}

void EnterRawInput()
{
    if (RawInput) {
        return;
    }
    termios raw = SavedTermios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    RawTermios = raw;
    TermiosChanged = 1;
    SetTerminalSettings(TCSADRAIN, raw);
    RawInput = true;
}

bool RawInputOn()
{
    return RawInput;
}

void SetResetPhase(ResetPhase phase)
{
    CurrentPhase = phase;
}

void NoteCursorStyleSent()
{
    CursorStyleSent = 1;
}

void PrepareGivingBack()
{
    BuildOwnedReset(false, OwnedReset, OwnedResetLength);
    BuildOwnedReset(true, StyledReset, StyledResetLength);
    // Pseudo-terminal slaves have the majors 136 to 143, 256 to a major.
    struct stat terminal {};
    if (fstat(STDOUT_FILENO, &terminal) == 0 && S_ISCHR(terminal.st_mode) &&
        major(terminal.st_rdev) >= 136 && major(terminal.st_rdev) <= 143) {
        unsigned index = (major(terminal.st_rdev) - 136) * 256 + minor(terminal.st_rdev);
        std::snprintf(GiveBackName, sizeof GiveBackName, "/dev/pts/%u", index);
        GiveBackDevice = terminal.st_rdev;
    }
    std::atexit(GiveTerminalBack);
}

void GiveTerminalBack()
{
    int saved_errno = errno;
    int phase = CurrentPhase;
    const char* reset = nullptr;
    std::size_t reset_length = 0;
    if (phase == OwnedPhase && CursorStyleSent) {
        reset = StyledReset;
        reset_length = StyledResetLength;
    } else if (phase == OwnedPhase) {
        reset = OwnedReset;
        reset_length = OwnedResetLength;
    } else if (phase == PlainPhase) {
        reset = PlainReset;
        reset_length = sizeof PlainReset - 1;
    }
    if (reset_length > 0 && !WriteWithin(reset, reset_length, GiveBackWaitNs) &&
        phase == OwnedPhase) {
        // The terminal is not reading: what still waits for it is frames of a screen that
        // the way back blanks. Dropping them makes room; the way back's first Escape ends any
        // sequence they leave cut.
        tcflush(STDOUT_FILENO, TCOFLUSH);
        WriteWithin(reset, reset_length, GiveBackWaitNs);
    }
    CurrentPhase = NothingToReset;
    if (TermiosChanged) {
        // Now, not once the output has drained: that may be never.
        tcsetattr(STDIN_FILENO, TCSANOW, &SavedTermios);
        TermiosChanged = 0;
        if (phase == OwnedPhase) {
            // Keys typed for the program and answers meant for it are not the shell's.
            tcflush(STDIN_FILENO, TCIFLUSH);
        }
    }
    errno = saved_errno;
}

bool WriteMessageWithin(std::string_view line, long long limit_ns)
{
    return WriteWithin(line.data(), line.size(), limit_ns);
}

ResetPhase TakeTerminalAgain()
{
    if (ResumeCame == 0) {
        return NothingToReset;
    }
    ResumeCame = 0;
    int phase = StoppedPhase;
    if (phase == NothingToReset && StoppedRaw == 0) {
        return NothingToReset;  // nothing was given back (SIGSTOP, or a stop before any mode)
    }
    // Continued in the background (bg): stopped again, as a write there would be, until fg.
    // Where that stop does not happen (an orphaned group), the terminal stays given back.
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        raise(SIGTTOU);
        if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
            return NothingToReset;
        }
    }
    if (StoppedRaw != 0) {
        SetTerminalSettings(TCSANOW, RawTermios);
        TermiosChanged = 1;
    }
    StoppedPhase = NothingToReset;
    StoppedRaw = 0;
    CurrentPhase = phase;
    return static_cast<ResetPhase>(phase);
}

void InstallSignalHandlers()
{
    int wake[2];
    if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) == 0) {
        WakeRead = wake[0];
        WakeWrite = wake[1];
    }
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    sigprocmask(SIG_BLOCK, &all, &before);
    std::signal(SIGPIPE, SIG_IGN);
    InstallHandler(SIGWINCH, OnResize);
    for (int signal_number : EndingSignals) {
        InstallHandler(signal_number, OnEndingSignal);
    }
    // The real-time signals end the process too; the program uses none of its own.
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
        InstallHandler(signal_number, OnEndingSignal);
    }
    // A write a stop cuts short fails with EINTR, so that WriteAll drops the rest of a frame
    // that would otherwise go on to the shell's screen.
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        InstallHandler(signal_number, OnStopSignal, false);
    }
    InstallHandler(SIGCONT, OnResume);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool ResizePending()
{
    return ResizeCame != 0;
}

bool TakeResize()
{
    if (ResizeCame == 0) {
        return false;
    }
    ResizeCame = 0;
    return true;
}

void TerminalLost()
{
    GiveTerminalBack();
    _exit(NoTerminalExitCode);
}

void RefuseToStart(std::string_view reason)
{
    GiveTerminalBack();
    std::string line = std::string(reason) + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // Nothing more can be said.
    }
    _exit(NoTerminalExitCode);
}
