// The terminal host's flow control on a pseudo-terminal whose other side the test plays: it
// reads what vesk-host-probe writes and answers the cursor position requests as it chooses
// (in pieces, late, or not at all).

#include "RealTerminal.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::string_view Request = "\x1b[6n";
// Frames come a retrace (14 ms) or more apart, and each in one write.
constexpr long long FrameGapMs = 5;
// The probe's cursor position requests before its first frame, in one write: whether the
// terminal takes UTF-8, and how wide it draws a box glyph.
constexpr int ProbeRequests = 2;

long long NowMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1'000'000;
}

// The probe in an 80x25 pty; the test is its terminal.
class AnsweringPty {
  public:
    // With `ignored`, the probe starts with that signal ignored, as under nohup.
    AnsweringPty(const Scratch& scratch, const char* mode, int ignored = 0)
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        std::string record = (scratch.Path / "record").string();
        Pid = forkpty(&Master, nullptr, nullptr, &size);
        if (Pid == 0) {
            if (ignored != 0) {
                std::signal(ignored, SIG_IGN);
            }
            const char* environment[] = {"TERM=xterm-256color", "LANG=C.UTF-8", nullptr};
            execle(VESK_PROBE_PROGRAM, VESK_PROBE_PROGRAM, mode, record.c_str(), nullptr,
                   environment);
            _exit(127);
        }
    }
    ~AnsweringPty()
    {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (Master >= 0) {
            close(Master);
        }
    }
    AnsweringPty(const AnsweringPty&) = delete;
    AnsweringPty& operator=(const AnsweringPty&) = delete;

    // Reads for `duration`, calling `answer` with the number of each request (from 1) as it
    // comes; false when the probe's side went away.
    bool Read(std::chrono::milliseconds duration, const std::function<void(int)>& answer)
    {
        long long until = NowMs() + duration.count();
        for (long long now = NowMs(); now < until; now = NowMs()) {
            pollfd in{Master, POLLIN, 0};
            if (poll(&in, 1, static_cast<int>(until - now)) <= 0) {
                continue;
            }
            char bytes[4096];
            ssize_t count = read(Master, bytes, sizeof bytes);
            if (count <= 0) {
                return false;
            }
            // A frame is one write: output after a quiet gap starts the next.
            if (NowMs() - LastReadMs >= FrameGapMs) {
                FrameTimesMs.push_back(NowMs());
            }
            LastReadMs = NowMs();
            for (ssize_t i = 0; i < count; ++i) {
                Output += bytes[i];
                if (Output.ends_with(Request)) {
                    answer(++Requests);
                }
            }
        }
        return true;
    }
    void Send(std::string_view bytes)
    {
        if (write(Master, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            ADD_FAILURE() << "the probe's terminal took no input";
        }
    }
    // The exit code, 128+n for a death by signal n, as a shell gives it; -1 when the probe
    // did not end within `limit`.
    int ExitCode(std::chrono::milliseconds limit = 5000ms)
    {
        int status = 0;
        bool ended = WaitFor([&] { return waitpid(Pid, &status, WNOHANG) == Pid; }, limit);
        if (!ended) {
            return -1;
        }
        Pid = -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status)
               : WIFEXITED(status) ? WEXITSTATUS(status)
                                   : -1;
    }
    // Everything the probe's side has written and not yet read, without waiting.
    std::string Drain()
    {
        std::string bytes;
        for (;;) {
            pollfd in{Master, POLLIN, 0};
            char chunk[65536];
            ssize_t count = poll(&in, 1, 0) > 0 ? read(Master, chunk, sizeof chunk) : 0;
            if (count <= 0) {
                return bytes;
            }
            bytes.append(chunk, static_cast<std::size_t>(count));
        }
    }

    pid_t Pid = -1;
    int Master = -1;
    std::string Output;
    int Requests = 0;
    std::vector<long long> FrameTimesMs;  // when each frame's first bytes came
    long long LastReadMs = 0;
};

// Where the probe's glyph at the start of row 2 leaves the cursor in a UTF-8 terminal.
constexpr std::string_view ProbeAnswer = "\x1b[2;2R";
// The answer of a terminal whose cursor is on row 1, which reads as Ctrl+F3 to a decoder that
// does not expect it.
constexpr std::string_view RowOneAnswer = "\x1b[1;5R";

TEST(AnsweringPtyTest, AnswersInPiecesNeverReachTheProgramAsKeys)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "slide");
    auto answer = [&](int request) {
        if (request <= ProbeRequests) {
            pty.Send(ProbeAnswer);
        } else if (request % 2 == 0) {
            for (char byte : RowOneAnswer) {
                pty.Send(std::string_view(&byte, 1));
                std::this_thread::sleep_for(1ms);
            }
        } else {
            // Split by a pause longer than the Escape time-out.
            pty.Send(RowOneAnswer.substr(0, 1));
            std::this_thread::sleep_for(80ms);
            pty.Send(RowOneAnswer.substr(1));
        }
    };
    ASSERT_TRUE(pty.Read(1500ms, answer));
    EXPECT_GT(pty.Requests, ProbeRequests + 2) << "frames were not followed by requests";
    pty.Send("x");
    ASSERT_TRUE(pty.Read(200ms, answer));
    pty.Send("\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
    // After the slide's time, only the keys typed: x and Escape.
    std::string record = ReadWholeFile(scratch.Path / "record");
    std::size_t slide = record.find("slide_ms");
    ASSERT_NE(slide, std::string::npos) << record;
    EXPECT_EQ(record.substr(record.find('\n', slide) + 1), "120\n27\n");
}

TEST(AnsweringPtyTest, TerminalThatStopsAnsweringGetsTheLastFrameAfterTheTimeOut)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "slide");
    // The probe's two requests and the first frame's are answered, then none.
    auto answer = [&](int request) {
        if (request <= ProbeRequests + 1) {
            pty.Send(ProbeAnswer);
        }
    };
    ASSERT_TRUE(pty.Read(1500ms, answer));
    // The picture; the slide's first step, whose request is never answered; the slide's end,
    // held back until the answer is given up half a second later, though the slide itself
    // kept its pace.
    // (A machine too busy to keep the slide within the time-out may send one more, and one
    // busy enough may hand the picture's bytes over in two reads a quiet gap apart.)
    std::size_t frames = pty.FrameTimesMs.size();
    ASSERT_GE(frames, 3u);
    EXPECT_LE(frames, 5u);
    EXPECT_GE(pty.FrameTimesMs[frames - 1] - pty.FrameTimesMs[frames - 2], 450);
    std::string record = ReadWholeFile(scratch.Path / "record");
    EXPECT_NE(record.find("slide_ms"), std::string::npos) << record;
    pty.Send("\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
}

// The probe asks everything in one write, so start-up waits for one round trip: a terminal
// that answers only once it has all of the probe's requests is still found to answer, and
// the identity requests come before the first of them.
TEST(AnsweringPtyTest, TheProbeAsksEverythingBeforeItWaits)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "slide");
    auto answer = [&](int request) {
        if (request == ProbeRequests) {
            pty.Send(std::string(ProbeAnswer) + std::string(ProbeAnswer));
        } else if (request > ProbeRequests) {
            pty.Send(ProbeAnswer);
        }
    };
    ASSERT_TRUE(pty.Read(1500ms, answer));
    EXPECT_GT(pty.Requests, ProbeRequests + 2) << "frames were not followed by requests";
    std::string before = pty.Output.substr(0, pty.Output.find(Request));
    EXPECT_NE(before.find("\x1b[>0q\x1b[>c"), std::string::npos) << before;
    pty.Send("\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
}

constexpr std::string_view FrameStart = "\x1b[?2026h";
constexpr std::string_view FrameEnd = "\x1b[?2026l";

bool AllAscii(std::string_view bytes)
{
    return std::none_of(bytes.begin(), bytes.end(),
                        [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

// Answers every request of `pty` but the start-up probe's, which the test answers itself.
std::function<void(int)> AnswerAfterTheProbe(AnsweringPty& pty)
{
    return [&pty](int request) {
        if (request > ProbeRequests) {
            pty.Send(ProbeAnswer);
        }
    };
}

// Reads `pty` in short waits until `done`, for at most `limit` (well within the probe's
// time-out, 300 ms); false when the probe's side went away.
bool ReadUntil(AnsweringPty& pty, const std::function<bool()>& done,
               std::chrono::milliseconds limit)
{
    auto answer = AnswerAfterTheProbe(pty);
    for (long long until = NowMs() + limit.count(); NowMs() < until && !done();) {
        if (!pty.Read(std::min(10ms, std::chrono::milliseconds(until - NowMs())), answer)) {
            return false;
        }
    }
    return true;
}

// The first frame after the mode set does not wait for the probe's answers where its bytes
// are ASCII, which every terminal shows alike: it comes while they are on their way, and the
// answers that come after it still count (the frames after it end with requests).
TEST(AnsweringPtyTest, AsciiFirstFrameGoesOutBeforeTheProbesAnswers)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "first-edge-ascii");
    auto answer = AnswerAfterTheProbe(pty);
    ASSERT_TRUE(ReadUntil(
        pty, [&] { return pty.Output.find(FrameEnd) != std::string::npos; }, 280ms));
    std::size_t end = pty.Output.find(FrameEnd);
    ASSERT_NE(end, std::string::npos) << "no frame before the answers";
    EXPECT_EQ(pty.Requests, ProbeRequests);
    std::string first = pty.Output.substr(0, end);
    EXPECT_NE(first.find(FrameStart), std::string::npos);
    EXPECT_NE(first.find("first edge"), std::string::npos);
    EXPECT_TRUE(AllAscii(first.substr(first.find(FrameStart))));
    pty.Send(std::string(ProbeAnswer) + std::string(ProbeAnswer));
    ASSERT_TRUE(pty.Read(1000ms, answer));
    EXPECT_GT(pty.Requests, ProbeRequests + 2) << "the answers were not taken as the probe's";
    EXPECT_NE(ReadWholeFile(scratch.Path / "record").find("slide_ms"), std::string::npos);
    pty.Send("\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
}

// A first frame with a glyph that some terminal draws wide, or that one which does not take
// UTF-8 shows wrongly, waits for the answers.
TEST(AnsweringPtyTest, FirstFrameWithBoxGlyphsWaitsForTheProbesAnswers)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "first-edge-glyphs");
    auto answer = AnswerAfterTheProbe(pty);
    ASSERT_TRUE(ReadUntil(
        pty, [&] { return pty.Requests == ProbeRequests; }, 250ms));
    ASSERT_EQ(pty.Requests, ProbeRequests) << "the probe's requests did not come";
    ASSERT_TRUE(pty.Read(50ms, answer));
    std::string before_answers = pty.Output;
    EXPECT_EQ(before_answers.find(FrameStart), std::string::npos) << before_answers;
    pty.Send(std::string(ProbeAnswer) + std::string(ProbeAnswer));
    ASSERT_TRUE(pty.Read(1000ms, answer));
    std::string after = pty.Output.substr(before_answers.size());
    EXPECT_NE(after.find("first edge \xe2\x94\x80\xe2\x94\x80"), std::string::npos);
    EXPECT_GT(pty.Requests, ProbeRequests + 2);
    pty.Send("\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
}

// A hang-up ends the program, the terminal given back first; one it was started with
// ignored (nohup) stays ignored.
TEST(AnsweringPtyTest, HangUpEndsTheProgramUnlessItStartedIgnored)
{
    auto answer_all = [](AnsweringPty& pty) { return [&pty](int) { pty.Send(ProbeAnswer); }; };
    for (bool ignored : {false, true}) {
        SCOPED_TRACE(ignored);
        Scratch scratch;
        AnsweringPty pty(scratch, "keys", ignored ? SIGHUP : 0);
        auto answer = answer_all(pty);
        ASSERT_TRUE(pty.Read(500ms, answer));
        ASSERT_NE(pty.Output.find(FrameEnd), std::string::npos) << "no picture";
        kill(pty.Pid, SIGHUP);
        pty.Read(300ms, answer);
        if (ignored) {
            pty.Send("\x1b");
            pty.Read(300ms, answer);
            EXPECT_EQ(pty.ExitCode(), 205);
        } else {
            EXPECT_EQ(pty.ExitCode(), 128 + SIGHUP);
            EXPECT_TRUE(pty.Output.ends_with("\x1b[?1049l"))
                << pty.Output.substr(pty.Output.size() - 60);
        }
    }
}

// A terminal that does not take UTF-8 ends the program, but not before the probe's answers
// still on their way have come (here the width answer, past the probe's time-out): left
// unread, they would reach the shell as typed text.
TEST(AnsweringPtyTest, RefusalWaitsForTheProbesLateAnswers)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "keys");
    bool alive_when_answered = false;
    auto answer = [&](int request) {
        if (request == 1) {
            pty.Send("\x1b[2;3R");  // the probe's 2-byte glyph took two cells: no UTF-8
        } else if (request == 2) {
            std::this_thread::sleep_for(450ms);
            siginfo_t ended{};  // left to be reaped by ExitCode
            alive_when_answered = waitid(P_PID, static_cast<id_t>(pty.Pid), &ended,
                                         WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                  ended.si_pid == 0;
            pty.Send(ProbeAnswer);
        }
    };
    pty.Read(1500ms, answer);
    EXPECT_TRUE(alive_when_answered) << "ended before the late answer came";
    EXPECT_EQ(pty.ExitCode(), 1);
    EXPECT_NE(pty.Output.find("UTF-8"), std::string::npos) << pty.Output.substr(0, 200);
}

// A terminal that did not answer the start-up probe is not asked again: frames go out
// unasked and unheld.
TEST(AnsweringPtyTest, TerminalThatNeverAnsweredIsNotAsked)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "slide");
    ASSERT_TRUE(pty.Read(1500ms, [](int) {}));
    EXPECT_EQ(pty.Requests, ProbeRequests);
    EXPECT_GE(pty.FrameTimesMs.size(), 20u);
    pty.Send("\x1b");
    pty.Read(500ms, [](int) {});
    EXPECT_EQ(pty.ExitCode(), 205);
}

// A terminal that stops reading while frames pour out (a stalled ssh, a paused terminal):
// the program blocks in a write, and an ending signal still ends it at once, the terminal
// given back with what it can take: the frames still queued are dropped for the way back.
TEST(AnsweringPtyTest, TerminalThatStopsReadingStillLetsASignalEndTheProgram)
{
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        Scratch scratch;
        AnsweringPty pty(scratch, "flood");
        ASSERT_TRUE(pty.Read(800ms, [](int) {}));
        ASSERT_GT(pty.Output.size(), 16384u) << "no frames poured out";
        // Stop reading; the pty fills and the probe sleeps in its write.
        EXPECT_TRUE(WaitFor([&] { return ProcessState(pty.Pid) == 'S'; }, 3000ms));
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(ProcessState(pty.Pid), 'S');
        long long sent = NowMs();
        kill(pty.Pid, signal_number);
        int code = pty.ExitCode(3000ms);
        long long took = NowMs() - sent;
        EXPECT_EQ(code, signal_number == SIGINT ? 255 : 128 + signal_number);
        EXPECT_LT(took, 1500) << "the signal did not end the program promptly";
        std::string left = pty.Drain();
        EXPECT_TRUE(left.ends_with("\x1b[H\x1b[2J\x1b[?1049l"))
            << "the terminal was not given back; it got " << left.size() << " bytes ending "
            << left.substr(left.size() > 40 ? left.size() - 40 : 0);
        EXPECT_LT(left.size(), 8192u) << "the queued frames were not dropped";
        termios settings{};
        ASSERT_EQ(tcgetattr(pty.Master, &settings), 0);
        EXPECT_TRUE(settings.c_lflag & ECHO) << "still raw";
        EXPECT_TRUE(settings.c_lflag & ICANON) << "still raw";
    }
}

// A stop while the program waits in a write to a terminal that stopped reading: the
// terminal is given back at once, and what follows the way back is the way in again, never
// the rest of a frame on the shell's screen. (The probe's group has no shell to stop for,
// so the stop itself does not happen, as for any orphaned group: it runs on at once.)
TEST(AnsweringPtyTest, StopInAStalledWriteGivesBackAndTakesAgainWithNoFrameBetween)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "flood");
    ASSERT_TRUE(pty.Read(800ms, [](int) {}));
    EXPECT_TRUE(WaitFor([&] { return ProcessState(pty.Pid) == 'S'; }, 3000ms));
    std::this_thread::sleep_for(200ms);
    kill(pty.Pid, SIGTSTP);
    std::this_thread::sleep_for(300ms);
    pty.Output.clear();
    ASSERT_TRUE(pty.Read(300ms, [](int) {}));
    constexpr std::string_view WayBack = "\x1b[H\x1b[2J\x1b[?1049l";
    std::size_t back = pty.Output.find(WayBack);
    ASSERT_NE(back, std::string::npos) << "the terminal was not given back";
    EXPECT_EQ(pty.Output.substr(back + WayBack.size(), 8), "\x1b[?1049h")
        << "something else came between giving the terminal back and taking it again";
    EXPECT_GT(pty.Output.size() - back, 4000u) << "no whole frame after taking it again";
    kill(pty.Pid, SIGTERM);
    pty.Drain();
    EXPECT_EQ(pty.ExitCode(), 128 + SIGTERM);
}

// Pieces of the probe's answer: the whole, split after its Escape, split after ESC [.
const std::vector<std::vector<std::string_view>> SplitAnswers = {
    {   "\x1b", "[2;2R"},
    {  "\x1b[",  "2;2R"},
    {"\x1b[2;",    "2R"},
};

// The start-up probe's answer comes after the probe has given up on it (300 ms), in pieces
// 100 ms apart: it is no key, and a real Escape after it still is one.
TEST(AnsweringPtyTest, LateSplitAnswerToTheStartUpProbeIsNoKey)
{
    for (const auto& pieces : SplitAnswers) {
        SCOPED_TRACE(testing::PrintToString(pieces[0]));
        Scratch scratch;
        AnsweringPty pty(scratch, "keys");
        bool late = false;
        auto answer = [&](int request) { late = late || request == 1; };
        // Past the probe's time limit, with the first piece before the picture or after it.
        ASSERT_TRUE(pty.Read(450ms, answer));
        ASSERT_TRUE(late);
        for (std::string_view piece : pieces) {
            pty.Send(piece);
            ASSERT_TRUE(pty.Read(100ms, answer));
        }
        ASSERT_TRUE(pty.Read(1000ms, answer));
        EXPECT_EQ(RecordedKeys(scratch), "") << "the answer became keys";
        EXPECT_EQ(pty.Requests, ProbeRequests) << "a terminal that answered late was asked again";
        pty.Send("\x1b");
        pty.Read(1000ms, answer);
        EXPECT_EQ(pty.ExitCode(), 205);
        EXPECT_EQ(RecordedKeys(scratch), "27\n");
    }
}

// The same for the answer to the second start-up request (the width of a box glyph), and
// an Escape typed among the pieces of a late answer is still the Escape key.
TEST(AnsweringPtyTest, LateAnswerToTheWidthProbeIsNoKeyAndEscapeAfterItIsOne)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "keys");
    // The first request and the frames' are answered at once, the second not in time.
    int asked = 0;
    auto answer = [&](int request) {
        asked = request;
        if (request != 2) {
            pty.Send(ProbeAnswer);
        }
    };
    ASSERT_TRUE(pty.Read(500ms, answer));
    ASSERT_GE(asked, 2);
    pty.Send("\x1b");
    ASSERT_TRUE(pty.Read(100ms, answer));
    pty.Send("[2;3R");
    ASSERT_TRUE(pty.Read(700ms, answer));
    EXPECT_EQ(RecordedKeys(scratch), "");
    pty.Send("x\x1b");
    pty.Read(1000ms, answer);
    EXPECT_EQ(pty.ExitCode(), 205);
    EXPECT_EQ(RecordedKeys(scratch), "120\n27\n");
}

// An answer still to come when the reader leaves is waited for a little, so that it does not
// land in the shell's input as typed text.
TEST(AnsweringPtyTest, AnswerStillToComeAtExitIsWaitedForAndNotLeftToTheShell)
{
    Scratch scratch;
    AnsweringPty pty(scratch, "keys");
    ASSERT_TRUE(pty.Read(600ms, [](int) {}));
    // The tty stays open on this side too, as the shell holds it, to see what is left in it.
    int shell_side = open(ptsname(pty.Master), O_RDWR | O_NOCTTY);
    ASSERT_GE(shell_side, 0);
    pty.Send("\x1b");
    ASSERT_TRUE(pty.Read(600ms, [](int) {}));
    pty.Send(ProbeAnswer);
    EXPECT_EQ(pty.ExitCode(), 205);
    // Raw, so that bytes without a newline count as input too.
    termios settings{};
    ASSERT_EQ(tcgetattr(shell_side, &settings), 0);
    cfmakeraw(&settings);
    ASSERT_EQ(tcsetattr(shell_side, TCSANOW, &settings), 0);
    int unread = -1;
    ASSERT_EQ(ioctl(shell_side, FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 0) << "the answer was left for the shell";
    close(shell_side);
    EXPECT_EQ(RecordedKeys(scratch), "27\n");
}

}  // namespace
