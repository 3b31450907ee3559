// The terminal host's flow control on a pseudo-terminal whose other side the test plays: it
// reads what vesk-host-probe writes and answers the cursor position requests as it chooses
// (in pieces, late, or not at all).

#include "RealTerminal.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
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
    AnsweringPty(const Scratch& scratch, const char* mode)
    {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        std::string record = (scratch.Path / "record").string();
        Pid = forkpty(&Master, nullptr, nullptr, &size);
        if (Pid == 0) {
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
    int ExitCode()
    {
        int status = 0;
        bool ended = WaitFor([&] { return waitpid(Pid, &status, WNOHANG) == Pid; });
        Pid = -1;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    // (A machine too busy to keep the slide within the time-out may send one more.)
    std::size_t frames = pty.FrameTimesMs.size();
    ASSERT_GE(frames, 3u);
    EXPECT_LE(frames, 4u);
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

}  // namespace
