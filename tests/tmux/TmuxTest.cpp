// The terminal host in a real terminal: vesk and vesk-host-probe run in tmux panes on a
// private tmux server, and what the pane shows is read back with capture-pane. Skips when
// tmux is not installed.

#include "ProbePicture.h"
#include "RealTerminal.h"
#include "host/terminal/Colours.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/ShownFrame.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string VeskPath = VESK_PROGRAM;

// One pane on a tmux server of its own, running a shell script.
class TmuxPane {
  public:
    TmuxPane(int columns, int rows, const std::filesystem::path& script)
    {
        static int count = 0;
        Socket = "vesk-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " " +
             Quote("sh " + script.string()));
    }
    ~TmuxPane()
    {
        Tmux("kill-server");
    }
    std::string Tmux(const std::string& arguments) const
    {
        return RunCommand("LC_ALL=C.UTF-8 tmux -L " + Socket + " -f /dev/null " + arguments +
                          " 2>&1");
    }
    // The pane's text; with `escapes` its colours as SGR sequences too.
    std::string Capture(bool escapes = false) const
    {
        return Tmux(std::string("capture-pane -p -N") + (escapes ? " -e" : ""));
    }
    std::string Display(const std::string& format) const
    {
        std::string text = Tmux("display-message -p " + Quote(format));
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
    void Keys(const std::string& keys) const
    {
        Tmux("send-keys " + keys);
    }

  private:
    std::string Socket;
};

std::string TmuxProbeCommand(const std::string& mode, const std::string& environment = "")
{
    return ProbeCommand(mode, "TERM=tmux-256color COLORTERM=truecolor " + environment);
}

// After the program is gone: the user's screen is back, with the terminal's own colours and
// cursor, the alternate screen left, and the tty settings as they were.
void ExpectTerminalGivenBack(const TmuxPane& pane, const Scratch& scratch)
{
    EXPECT_EQ(ReadWholeFile(scratch.Path / "stty-before"),
              ReadWholeFile(scratch.Path / "stty-after"));
    EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag} #{wrap_flag}"), "0 1 1");
    std::string text = pane.Capture();
    EXPECT_NE(text.find("EARLIER SCREEN LINE"), std::string::npos) << text;
    EXPECT_EQ(text.find("\u2591\u2592\u2593"), std::string::npos) << "the picture is still there";
    std::string coloured = pane.Capture(true);
    EXPECT_EQ(coloured.find("\x1b["), std::string::npos) << "colours left set:\n" << coloured;
}

bool HaveTmux()
{
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

class TmuxTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        if (!HaveTmux()) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    Scratch Dir;
};

// capture-pane -e output as cells: one SGR state over the whole capture, colours spelt as
// "rgb r g b", "256 n", "ansi n" (0-15) or "default".
struct CapturedCell {
    std::string Glyph;
    std::string Foreground = "default";
    std::string Background = "default";
};

using CapturedScreen = std::vector<std::vector<CapturedCell>>;

void ApplySgr(const std::vector<int>& n, std::string& foreground, std::string& background)
{
    for (std::size_t i = 0; i < n.size(); ++i) {
        int p = n[i];
        std::string* target =
            (p >= 30 && p <= 39) || (p >= 90 && p <= 97) ? &foreground : &background;
        if (p == 0) {
            foreground = background = "default";
        } else if ((p == 38 || p == 48) && i + 2 < n.size() && n[i + 1] == 5) {
            *(p == 38 ? &foreground : &background) = "256 " + std::to_string(n[i + 2]);
            i += 2;
        } else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
            *(p == 38 ? &foreground : &background) = "rgb " + std::to_string(n[i + 2]) + " " +
                                                     std::to_string(n[i + 3]) + " " +
                                                     std::to_string(n[i + 4]);
            i += 4;
        } else if (p == 39 || p == 49) {
            *target = "default";
        } else if ((p >= 30 && p <= 37) || (p >= 40 && p <= 47)) {
            *target = "ansi " + std::to_string(p % 10);
        } else if ((p >= 90 && p <= 97) || (p >= 100 && p <= 107)) {
            *target = "ansi " + std::to_string(p % 10 + 8);
        }
    }
}

CapturedScreen ParseCapture(const std::string& text)
{
    CapturedScreen screen(1);
    std::string foreground = "default";
    std::string background = "default";
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == '\n') {
            screen.emplace_back();
            ++i;
        } else if (byte == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
            std::size_t end = text.find_first_of("ABCDEFGHJKSTfhlmr", i + 2);
            if (end == std::string::npos) {
                break;
            }
            if (text[end] == 'm') {
                std::vector<int> numbers;
                std::stringstream parameters(text.substr(i + 2, end - i - 2));
                std::string number;
                while (std::getline(parameters, number, ';')) {
                    numbers.push_back(number.empty() ? 0 : std::stoi(number));
                }
                ApplySgr(numbers.empty() ? std::vector<int>{0} : numbers, foreground, background);
            }
            i = end + 1;
        } else {
            std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            screen.back().push_back({text.substr(i, length), foreground, background});
            i += length;
        }
    }
    return screen;
}

enum class Depth {
    TrueColour,
    Xterm256,
    Ansi16,
};

std::string ColourName(Depth depth, int colour)
{
    Rgb rgb = StandardTextColours()[static_cast<std::size_t>(colour)];
    switch (depth) {
    case Depth::TrueColour:
        return "rgb " + std::to_string(rgb.Red) + " " + std::to_string(rgb.Green) + " " +
               std::to_string(rgb.Blue);
    case Depth::Xterm256: return "256 " + std::to_string(NearestXterm256(rgb));
    case Depth::Ansi16: break;
    }
    int ansi = (colour & 2) | (colour & 1) << 2 | (colour & 4) >> 2;
    return "ansi " + std::to_string(ansi + (colour & 8));
}

// Why the capture is not the probe's picture at (left, top); empty when it is. The picture
// is DrawProbePicture's, or `cells` where given.
std::string PictureMismatch(const CapturedScreen& screen, Depth depth, int left, int top,
                            const ScreenCells* cells = nullptr)
{
    ScreenCells probe{};
    DrawProbePicture(probe);
    const ScreenCells& picture = cells != nullptr ? *cells : probe;
    for (int row = 0; row < ScreenRows; ++row) {
        if (top + row >= static_cast<int>(screen.size())) {
            return "too few rows";
        }
        const std::vector<CapturedCell>& line = screen[static_cast<std::size_t>(top + row)];
        for (int column = 0; column < ScreenColumns; ++column) {
            if (left + column >= static_cast<int>(line.size())) {
                return "row " + std::to_string(row) + " too short";
            }
            const CapturedCell& cell = line[static_cast<std::size_t>(left + column)];
            auto at = static_cast<std::size_t>(row * RowBytes + column * 2);
            std::uint8_t attribute = picture[at + 1];
            // A full block goes out as a blank on its colour, but in 16 colours.
            bool solid_block = picture[at] == 0xDB && depth != Depth::Ansi16;
            std::string glyph(solid_block ? " " : Cp437Utf8(picture[at]));
            std::string where =
                " at row " + std::to_string(row) + " column " + std::to_string(column);
            if (cell.Glyph != glyph) {
                return "glyph " + cell.Glyph + " for " + glyph + where;
            }
            // A blank shows no foreground (the probe's cursor is on a glyph).
            bool blank = GlyphIsBlank(picture[at]) || solid_block;
            if (!blank && cell.Foreground != ColourName(depth, attribute & 15)) {
                return "foreground " + cell.Foreground + where;
            }
            int background = solid_block ? attribute & 15 : (attribute >> 4) & 7;
            if (cell.Background != ColourName(depth, background)) {
                return "background " + cell.Background + where;
            }
        }
    }
    return "";
}

// The probe's picture, then the same scrolled as the viewer scrolls (its scroll mode).
TEST_F(TmuxTest, PictureAppearsCellForCellInEachColourDepth)
{
    struct Case {
        const char* What;
        const char* Environment;
        Depth Colours;
        int Columns;
        int Rows;
    };
    const Case cases[] = {
        {           "24-bit colour",   "COLORTERM=truecolor", Depth::TrueColour,  80, 25},
        {             "256 colours",            "COLORTERM=",   Depth::Xterm256,  80, 25},
        {   "Linux console colours", "TERM=linux COLORTERM=",     Depth::Ansi16,  80, 25},
        {"centred in a larger pane",   "COLORTERM=truecolor", Depth::TrueColour, 100, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Scratch scratch;
        TmuxPane pane(c.Columns, c.Rows,
                      WriteScript(scratch, TmuxProbeCommand("scroll", c.Environment)));
        ASSERT_NE(WaitForProbe(scratch), 0) << pane.Capture();
        int left = (c.Columns - ScreenColumns) / 2;
        int top = (c.Rows - ScreenRows) / 2;
        std::string mismatch;
        bool shown = WaitFor([&] {
            mismatch = PictureMismatch(ParseCapture(pane.Capture(true)), c.Colours, left, top);
            return mismatch.empty();
        });
        EXPECT_TRUE(shown) << mismatch;
        // The emulated cursor, shown, where the probe put it.
        EXPECT_EQ(pane.Display("#{cursor_flag} #{cursor_x} #{cursor_y}"),
                  "1 " + std::to_string(left + ProbeCursorColumn - 1) + " " +
                      std::to_string(top + ProbeCursorRow - 1));
        if (c.Columns > ScreenColumns) {
            CapturedScreen screen = ParseCapture(pane.Capture(true));
            EXPECT_EQ(screen[0][0].Background, "rgb 0 0 0");
            EXPECT_EQ(screen[static_cast<std::size_t>(top + 3)][0].Background, "rgb 0 0 0");
            EXPECT_EQ(screen[static_cast<std::size_t>(top + 3)][99].Background, "rgb 0 0 0");
        }
        pane.Keys("x");
        ScreenCells scrolled{};
        DrawProbePicture(scrolled);
        ScrollProbePicture(scrolled);
        EXPECT_TRUE(WaitFor([&] {
            mismatch =
                PictureMismatch(ParseCapture(pane.Capture(true)), c.Colours, left, top, &scrolled);
            return mismatch.empty();
        })) << "after the scroll: "
            << mismatch;
        pane.Keys("Escape");
        EXPECT_EQ(WaitForExitCode(scratch), 205);
    }
}

TEST_F(TmuxTest, TooSmallPaneAsksForRoomAndDrawsOnceItHasIt)
{
    TmuxPane pane(60, 20, WriteScript(Dir, TmuxProbeCommand("keys")));
    ASSERT_NE(WaitForProbe(Dir), 0);
    EXPECT_TRUE(WaitFor([&] { return pane.Capture().find("80x25") != std::string::npos; }))
        << pane.Capture();
    pane.Tmux("resize-window -x 80 -y 25");
    std::string mismatch;
    EXPECT_TRUE(WaitFor([&] {
        mismatch = PictureMismatch(ParseCapture(pane.Capture(true)), Depth::TrueColour, 0, 0);
        return mismatch.empty();
    })) << mismatch;
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(Dir), 205);
}

TEST_F(TmuxTest, KeysAsTmuxSendsThemReachTheProgramAsPcCodes)
{
    TmuxPane pane(80, 25, WriteScript(Dir, TmuxProbeCommand("keys")));
    ASSERT_NE(WaitForProbe(Dir), 0);
    for (const char* key : {"Up", "Down", "Left", "Right", "PPage", "NPage", "Home", "End", "F1",
                            "F10", "M-F10", "Enter", "x", "P"}) {
        pane.Keys(key);
    }
    pane.Keys("Down Down Down");  // a wheel notch in alternate scroll mode
    // An arrow whose bytes come in two writes.
    pane.Keys("-H 1b");
    std::this_thread::sleep_for(5ms);
    pane.Keys("-H 5b 41");
    std::this_thread::sleep_for(200ms);  // longer than the Escape time-out
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(Dir), 205);
    EXPECT_EQ(RecordedKeys(Dir),
              "0 72\n0 80\n0 75\n0 77\n0 73\n0 81\n0 71\n0 79\n0 59\n0 68\n0 113\n13\n120\n80\n"
              "0 80\n0 80\n0 80\n0 72\n27\n");
    ExpectTerminalGivenBack(pane, Dir);
}

// Every way out, each from a fresh pane.
TEST_F(TmuxTest, EveryWayOutGivesTheTerminalBack)
{
    struct Case {
        const char* What;
        const char* Mode;
        const char* Keys;  // sent once the picture is up, or
        int Signal;        // sent to the probe
        int ExitCode;
        const char* Line;  // a line it leaves on the user's screen
    };
    const Case cases[] = {
        {              "Escape",   "keys", "Escape",            0,                205,                      ""},
        {      "run-time error",  "error",  "Enter",            0,                  5, "Runtime error 005 at "},
        {"Ctrl-C during output", "output",    "C-c",            0,                255,                      ""},
        {              "SIGINT",   "keys",  nullptr,       SIGINT,                255,                      ""},
        {             "SIGTERM",   "keys",  nullptr,      SIGTERM,      128 + SIGTERM,                      ""},
        {              "SIGHUP",   "keys",  nullptr,       SIGHUP,       128 + SIGHUP,                      ""},
        {             "SIGQUIT",   "keys",  nullptr,      SIGQUIT,      128 + SIGQUIT,                      ""},
        {             "SIGUSR1",   "keys",  nullptr,      SIGUSR1,      128 + SIGUSR1,                      ""},
        {             "SIGUSR2",   "keys",  nullptr,      SIGUSR2,      128 + SIGUSR2,                      ""},
        {             "SIGALRM",   "keys",  nullptr,      SIGALRM,      128 + SIGALRM,                      ""},
        {           "SIGVTALRM",   "keys",  nullptr,    SIGVTALRM,    128 + SIGVTALRM,                      ""},
        {             "SIGPROF",   "keys",  nullptr,      SIGPROF,      128 + SIGPROF,                      ""},
        {             "SIGXCPU",   "keys",  nullptr,      SIGXCPU,      128 + SIGXCPU,                      ""},
        {             "SIGXFSZ",   "keys",  nullptr,      SIGXFSZ,      128 + SIGXFSZ,                      ""},
        {              "SIGSYS",   "keys",  nullptr,       SIGSYS,       128 + SIGSYS,                      ""},
        {             "SIGTRAP",   "keys",  nullptr,      SIGTRAP,      128 + SIGTRAP,                      ""},
        {              "SIGPWR",   "keys",  nullptr,       SIGPWR,       128 + SIGPWR,                      ""},
        {               "SIGIO",   "keys",  nullptr,        SIGIO,        128 + SIGIO,                      ""},
        {           "SIGSTKFLT",   "keys",  nullptr,    SIGSTKFLT,    128 + SIGSTKFLT,                      ""},
        {          "SIGRTMIN+2",   "keys",  nullptr, SIGRTMIN + 2, 128 + SIGRTMIN + 2,                      ""},
        {            "SIGRTMAX",   "keys",  nullptr,     SIGRTMAX,     128 + SIGRTMAX,                      ""},
        {               "crash",  "crash",  "Enter",            0,      128 + SIGSEGV,                      ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Scratch scratch;
        TmuxPane pane(80, 25, WriteScript(scratch, TmuxProbeCommand(c.Mode)));
        pid_t pid = WaitForProbe(scratch);
        ASSERT_NE(pid, 0) << pane.Capture();
        if (std::string(c.Mode) == "output") {
            std::this_thread::sleep_for(100ms);  // well into the output
        }
        if (c.Keys != nullptr) {
            pane.Keys(c.Keys);
        } else {
            kill(pid, c.Signal);
        }
        EXPECT_EQ(WaitForExitCode(scratch), c.ExitCode);
        ExpectTerminalGivenBack(pane, scratch);
        if (*c.Line != '\0') {
            std::string text = pane.Capture();
            std::size_t line = text.find(c.Line);
            EXPECT_NE(line, std::string::npos) << text;
            EXPECT_GT(line, text.find("EARLIER SCREEN LINE")) << text;
        }
    }
}

// The CPU time limit's SIGXCPU, a real case of a signal nobody sends by hand.
TEST_F(TmuxTest, CpuTimeLimitGivesTheTerminalBack)
{
    TmuxPane pane(80, 25, WriteScript(Dir, "ulimit -S -t 1; " + TmuxProbeCommand("flood")));
    ASSERT_NE(WaitForProbe(Dir), 0) << pane.Capture();
    EXPECT_EQ(WaitForExitCode(Dir, 20000ms), 128 + SIGXCPU);
    ExpectTerminalGivenBack(pane, Dir);
}

// Job control under an interactive shell: a stop signal gives the terminal back to the
// shell, `fg` takes it again and shows the whole screen, in raw mode as before; the
// keyboard's Ctrl-Z is a key. A signal that ends the program does so with 128+n there too.
TEST_F(TmuxTest, StopGivesTheTerminalToTheShellAndFgTakesItAgain)
{
    std::filesystem::path script = Dir.Path / "shell.sh";
    std::ofstream(script) << "cd " << Quote(Dir.Path.string()) << "\n"
                          << "PS1='$ ' exec bash --norc --noprofile -i\n";
    // Room for the shell's lines above the earlier screen line, the picture in the middle.
    constexpr int Rows = 45;
    TmuxPane pane(80, Rows, script);
    auto type = [&](const std::string& line) {
        pane.Keys("-l " + Quote(line));
        pane.Keys("Enter");
    };
    ASSERT_TRUE(WaitFor([&] { return pane.Capture().find('$') != std::string::npos; }))
        << pane.Capture();
    type("stty -a > stty-before; printf 'EARLIER SCREEN LINE\\n'; " + TmuxProbeCommand("keys"));
    pid_t pid = WaitForProbe(Dir);
    ASSERT_NE(pid, 0) << pane.Capture();
    std::string tty = pane.Display("#{pane_tty}");
    auto picture_shown = [&] {
        return pane.Display("#{alternate_on}") == "1" &&
               PictureMismatch(ParseCapture(pane.Capture(true)), Depth::TrueColour, 0,
                               (Rows - ScreenRows) / 2)
                   .empty();
    };
    ASSERT_TRUE(WaitFor(picture_shown)) << pane.Capture();
    pane.Keys("C-z");
    std::string keys = "26\n";
    EXPECT_TRUE(WaitFor([&] { return RecordedKeys(Dir) == keys; })) << RecordedKeys(Dir);
    auto stops = [&] {
        std::string text = pane.Capture();
        int count = 0;
        for (std::size_t at = text.find("Stopped"); at != std::string::npos;
             at = text.find("Stopped", at + 1)) {
            ++count;
        }
        return count;
    };
    int stopped = 0;
    for (int signal_number : {SIGTSTP, SIGTTIN, SIGTTOU}) {
        SCOPED_TRACE(strsignal(signal_number));
        kill(pid, signal_number);
        ++stopped;
        ASSERT_TRUE(WaitFor([&] {
            return pane.Display("#{alternate_on}") == "0" && stops() == stopped;
        })) << pane.Capture();
        EXPECT_EQ(pane.Display("#{cursor_flag} #{wrap_flag}"), "1 1");
        std::filesystem::remove(Dir.Path / "stty-stopped");
        type("stty -a > stty-stopped.tmp && mv stty-stopped.tmp stty-stopped");
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Dir.Path / "stty-stopped"); }));
        EXPECT_EQ(ReadWholeFile(Dir.Path / "stty-stopped"),
                  ReadWholeFile(Dir.Path / "stty-before"));
        if (signal_number == SIGTSTP) {
            // Continued in the background, it stops again and leaves the terminal alone.
            type("bg");
            EXPECT_TRUE(WaitFor([&] { return ProcessState(pid) == 'T'; })) << pane.Capture();
            pane.Keys("Enter");  // the shell says so at its next prompt
            ++stopped;
            EXPECT_TRUE(WaitFor([&] { return stops() == stopped; })) << pane.Capture();
            EXPECT_EQ(pane.Display("#{alternate_on} #{cursor_flag}"), "0 1");
            std::string settings = RunCommand("stty -a < " + tty);
            EXPECT_EQ(settings.find("-isig"), std::string::npos) << settings;
        }
        type("fg");
        EXPECT_TRUE(WaitFor(picture_shown)) << pane.Capture();
        // Raw again: the shell's line editor turns echo and lines off too, but not signals.
        std::string settings = RunCommand("stty -a < " + tty);
        EXPECT_NE(settings.find("-isig"), std::string::npos) << settings;
        pane.Keys("Down");
        keys += "0 80\n";
        EXPECT_TRUE(WaitFor([&] { return RecordedKeys(Dir) == keys; })) << RecordedKeys(Dir);
    }
    kill(pid, SIGUSR1);
    ASSERT_TRUE(WaitFor([&] { return pane.Display("#{alternate_on}") == "0"; }));
    type("code=$?; stty -a > stty-after; echo $code > exit-code.tmp && mv exit-code.tmp exit-code");
    EXPECT_EQ(WaitForExitCode(Dir), 128 + SIGUSR1);
    ExpectTerminalGivenBack(pane, Dir);
}

TEST_F(TmuxTest, TerminalGoingAwayEndsTheProgram)
{
    TmuxPane pane(80, 25, WriteScript(Dir, TmuxProbeCommand("keys")));
    pid_t pid = WaitForProbe(Dir);
    ASSERT_NE(pid, 0);
    pane.Tmux("kill-server");
    EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; }, 3000ms));
}

// Clock ticks the process has used, user and system.
long CpuTicks(pid_t pid)
{
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) {
            user = std::stol(field);
        } else if (index == 15) {
            system = std::stol(field);
            break;
        }
    }
    return user + system;
}

TEST_F(TmuxTest, BlinkingCellsBlinkAndAnIdleReaderCostsNothing)
{
    TmuxPane pane(80, 25, WriteScript(Dir, TmuxProbeCommand("blink")));
    pid_t pid = WaitForProbe(Dir);
    ASSERT_NE(pid, 0);
    auto blink_cell = [&] {
        CapturedScreen screen = ParseCapture(pane.Capture(true));
        return screen.empty() || screen[0].size() < 2 ? std::string() : screen[0][1].Foreground;
    };
    // Yellow, then blue like its background, then yellow again: about 2 Hz.
    EXPECT_TRUE(WaitFor([&] { return blink_cell() == "rgb 255 255 85"; }, 1000ms));
    EXPECT_TRUE(WaitFor([&] { return blink_cell() == "rgb 0 0 170"; }, 1000ms));
    EXPECT_TRUE(WaitFor([&] { return blink_cell() == "rgb 255 255 85"; }, 1000ms));
    // Four redraws a second for the blink, and nothing else while it waits for a key.
    long before = CpuTicks(pid);
    std::this_thread::sleep_for(1000ms);
    EXPECT_LE(CpuTicks(pid) - before, 3);
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(Dir), 205);
}

// A frame after the DAC is loaded shows the colours it gives.
TEST_F(TmuxTest, ColoursFollowTheDac)
{
    TmuxPane pane(80, 25, WriteScript(Dir, TmuxProbeCommand("palette")));
    ASSERT_NE(WaitForProbe(Dir), 0);
    auto cell = [&] {
        CapturedScreen screen = ParseCapture(pane.Capture(true));
        return screen.empty() || screen[0].size() < 2 ? std::string() : screen[0][1].Foreground;
    };
    EXPECT_TRUE(WaitFor([&] { return cell() == "rgb 255 255 85"; }, 1000ms));
    pane.Keys("x");
    EXPECT_TRUE(WaitFor([&] { return cell() == "rgb 255 0 0"; }, 1000ms)) << cell();
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(Dir), 205);
}

TEST_F(TmuxTest, SlideRunsAtSeventyFramesASecond)
{
    TmuxPane pane(80, 25, WriteScript(Dir, TmuxProbeCommand("slide")));
    ASSERT_NE(WaitForProbe(Dir), 0);
    std::string record;
    ASSERT_TRUE(WaitFor([&] {
        record = ReadWholeFile(Dir.Path / "record");
        return record.find("slide_ms") != std::string::npos;
    }));
    int elapsed_ms = std::stoi(record.substr(record.find("slide_ms") + 9));
    // 26 frames at 70 Hz take 371 ms.
    EXPECT_GE(elapsed_ms, 360);
    EXPECT_LE(elapsed_ms, 400);
    // The last frame is shown: all rows scrolled away, blue blanks.
    EXPECT_TRUE(WaitFor([&] {
        CapturedScreen screen = ParseCapture(pane.Capture(true));
        return screen.size() >= 25 && screen[12].size() >= 80 &&
               screen[12][40].Background == "rgb 0 0 170" && screen[12][40].Glyph == " ";
    }));
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(Dir), 205);
}

// The real vesk's two handled start-up failures, and the refusal to run without a terminal.
TEST_F(TmuxTest, StartUpFailuresLeaveTheShellsColoursAndCursor)
{
    struct Case {
        const char* What;
        const char* DataFile;  // contents of VESK-01.DAT, or none
        const char* Prefix;    // environment for the command
        int ExitCode;
        const char* Line;
    };
    const Case cases[] = {
        {"data file missing",               nullptr, "TERM=tmux-256color", 205,"VESK-01.DAT File Missing"                                                                               },
        {"data file invalid", "no markers here\r\n", "TERM=tmux-256color", 215,
         "VESK-01.DAT File Invalid"                                                                       },
        {    "dumb terminal",               nullptr,          "TERM=dumb",   1,   "vesk: needs a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Scratch scratch;
        if (c.DataFile != nullptr) {
            std::ofstream(scratch.Path / "VESK-01.DAT") << c.DataFile;
        }
        TmuxPane pane(80, 25, WriteScript(scratch, std::string(c.Prefix) + " " + Quote(VeskPath)));
        EXPECT_EQ(WaitForExitCode(scratch), c.ExitCode);
        ExpectTerminalGivenBack(pane, scratch);
        std::string text = pane.Capture();
        std::size_t line = text.find(c.Line);
        EXPECT_NE(line, std::string::npos) << text;
        EXPECT_GT(line, text.find("EARLIER SCREEN LINE")) << text;
    }
}

// A data file with every section; the first section's lines are made by `first_line`
// (numbered from 1), the others are "line N": the first gets all 171 lines it reads, the
// others 20, so that the last marker comes well within the 550 lines the check reads.
void WriteDataFile(const Scratch& scratch, const std::function<std::string(int)>& first_line)
{
    const char* markers[] = {"nfo",    "interviews", "contributers", "quotes",
                             "rumors", "cool",       "ansimonth",    "contest"};
    std::ofstream file(scratch.Path / "VESK-01.DAT", std::ios::binary);
    file << "vesk 07/94\r\n";
    for (const char* marker : markers) {
        file << "***-[" << marker << "\r\n";
        for (int n = 1; n <= (marker == markers[0] ? 171 : 20); ++n) {
            file << (marker == markers[0] ? first_line(n) : "line " + std::to_string(n)) << "\r\n";
        }
    }
}

std::string NumberedLine(int n)
{
    return "line " + std::to_string(n);
}

// The glyphs of cells `first` to `last` (1-based) of emulated row `row`, in a screen shown
// at (left, top) of the pane.
std::string CapturedText(const CapturedScreen& screen, int left, int top, int row, int first,
                         int last)
{
    std::string text;
    auto y = static_cast<std::size_t>(top + row - 1);
    for (int column = first; column <= last && y < screen.size(); ++column) {
        auto x = static_cast<std::size_t>(left + column - 1);
        text += x < screen[y].size() ? screen[y][x].Glyph : "?";
    }
    return text;
}

// Why the menu at (left, top) is not showing its labels with row `lit` highlighted; empty
// when it is.
std::string MenuMismatch(const CapturedScreen& screen, int left, int top, int lit)
{
    for (int row = 10; row <= 17; ++row) {
        std::string label = MenuLabels[row - 10];
        int last = 9 + static_cast<int>(label.size()) - 1;
        if (CapturedText(screen, left, top, row, 9, last) != label) {
            return "row " + std::to_string(row) + " shows \"" +
                   CapturedText(screen, left, top, row, 9, last) + "\"";
        }
        // The colours of the label's first letter (a blank shows no foreground).
        std::size_t letter = label.find_first_not_of(' ');
        const CapturedCell& cell = screen[static_cast<std::size_t>(top + row - 1)]
                                         [static_cast<std::size_t>(left + 8) + letter];
        std::string foreground = ColourName(Depth::TrueColour, row == lit ? 15 : 0);
        if (cell.Foreground != foreground || cell.Background != ColourName(Depth::TrueColour, 7)) {
            return "row " + std::to_string(row) + " in " + cell.Foreground + " on " +
                   cell.Background;
        }
    }
    return "";
}

// True once the menu of an 80x25 pane is up with its first row lit.
bool WaitForMenu(const TmuxPane& pane)
{
    return WaitFor(
        [&] { return MenuMismatch(ParseCapture(pane.Capture(true)), 0, 0, 10).empty(); });
}

// From a section view: Escape back to the menu, Escape out of vesk, and the shell's terminal
// as it was.
void LeaveThroughTheMenu(const TmuxPane& pane, const Scratch& scratch)
{
    pane.Keys("Escape");
    EXPECT_TRUE(WaitForMenu(pane));
    pane.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(scratch), 205);
    ExpectTerminalGivenBack(pane, scratch);
}

std::string VeskCommand()
{
    return "TERM=tmux-256color COLORTERM=truecolor " + Quote(VeskPath);
}

TEST_F(TmuxTest, MenuShowsItsLabelsMovesAndLeavesOnEscape)
{
    struct Case {
        int Columns;
        int Rows;
    };
    for (Case c : {
             Case{ 80, 25},
             Case{100, 30}
    }) {
        SCOPED_TRACE(std::to_string(c.Columns) + "x" + std::to_string(c.Rows));
        Scratch scratch;
        WriteDataFile(scratch, NumberedLine);
        TmuxPane pane(c.Columns, c.Rows, WriteScript(scratch, VeskCommand()));
        // In a larger terminal the 80x25 screen stands in the middle.
        int left = (c.Columns - ScreenColumns) / 2;
        int top = (c.Rows - ScreenRows) / 2;
        std::string mismatch;
        EXPECT_TRUE(WaitFor([&] {
            mismatch = MenuMismatch(ParseCapture(pane.Capture(true)), left, top, 10);
            return mismatch.empty();
        })) << mismatch;
        pane.Keys("Down Down");
        EXPECT_TRUE(WaitFor([&] {
            mismatch = MenuMismatch(ParseCapture(pane.Capture(true)), left, top, 12);
            return mismatch.empty();
        })) << mismatch;
        pane.Keys("Escape");
        EXPECT_EQ(WaitForExitCode(scratch), 205);
        ExpectTerminalGivenBack(pane, scratch);
    }
}

TEST_F(TmuxTest, SectionScrollsByLineAndByPageAndGoesBackToTheMenu)
{
    WriteDataFile(Dir, NumberedLine);
    TmuxPane pane(80, 25, WriteScript(Dir, VeskCommand()));
    ASSERT_TRUE(WaitForMenu(pane));
    // Each step: a key, then the gauge (row 2, columns 64 to 68) and the window's first row.
    struct Step {
        const char* Keys;
        const char* Gauge;
        const char* FirstRow;
    };
    const Step steps[] = {
        {"Enter", " 19% ",  "line 2"},
        { "Down", " 20% ",  "line 3"},
        {"NPage", " 38% ", "line 21"},
        {"PPage", " 20% ",  "line 3"},
        {  "End", "100% ", "line 83"},
        {   "Up", " 99% ", "line 82"},
        { "Home", " 19% ",  "line 2"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Keys);
        pane.Keys(step.Keys);
        std::string gauge;
        std::string first_row;
        EXPECT_TRUE(WaitFor([&] {
            CapturedScreen screen = ParseCapture(pane.Capture(true));
            gauge = CapturedText(screen, 0, 0, 2, 64, 68);
            first_row = CapturedText(screen, 0, 0, 6, 1, 7);
            return gauge == step.Gauge && first_row.starts_with(step.FirstRow) &&
                   first_row.substr(std::string(step.FirstRow).size()).find_first_not_of(' ') ==
                       std::string::npos;
        })) << "gauge \""
            << gauge << "\", first row \"" << first_row << "\"";
    }
    LeaveThroughTheMenu(pane, Dir);
}

// The data file's bytes are drawn by the emulated driver only: whatever they ask of a
// terminal, the real one never sees them.
TEST_F(TmuxTest, DataFileSequencesNeverReachTheTerminal)
{
    const std::string hostile[] = {
        "\x1b]0;HACKED\x07\x1b]2;HACKED\x1b\\",          // window title
        "\x1b]52;c;SEFDS0VE\x07",                        // clipboard
        "\x1b[6n\x1b[c\x1b[>c\x1b[5n",                   // status queries
        "\x1bP+q544e\x1b\\\x1bP$qm\x1b\\",               // device control strings
        "\x1b[?1049l\x1b[?25h\x1b[?7h\x1b[?1000h",       // modes
        "\x1b[4h\x1b[8;50;200t\x1b[?2004h",              // insert mode, window size, paste
        "\x1b]4;1;rgb:ff/00/00\x07\x1b]10;#ff0000\x07",  // palette
        "\x1b[99999999999999999999C\x1b"
        "c",  // huge parameters, reset
    };
    WriteDataFile(Dir, [&](int n) { return hostile[(n - 1) % 8]; });
    TmuxPane pane(80, 25, WriteScript(Dir, VeskCommand()));
    pane.Tmux("set-option -g set-clipboard on");
    pane.Tmux("set-option -g allow-rename on");
    ASSERT_TRUE(WaitForMenu(pane));
    std::string title = pane.Display("#{pane_title}");
    pane.Keys("q");  // watch it drawn: every line is written while the screen is shown
    EXPECT_TRUE(WaitFor(
        [&] { return CapturedText(ParseCapture(pane.Capture(true)), 0, 0, 2, 64, 68) == " 19% "; },
        10000ms))
        << pane.Capture();
    std::this_thread::sleep_for(200ms);  // anything the terminal answered would come in now
    EXPECT_EQ(CapturedText(ParseCapture(pane.Capture(true)), 0, 0, 2, 64, 68), " 19% ")
        << "still in the view: no answer came in as keys";
    EXPECT_EQ(pane.Display("#{pane_title}"), title);
    EXPECT_EQ(pane.Tmux("list-buffers"), "");
    EXPECT_EQ(pane.Display("#{pane_width}x#{pane_height} #{alternate_on} #{cursor_flag} "
                           "#{insert_flag} #{mouse_any_flag} #{origin_flag}"),
              "80x25 1 0 0 0 0");
    LeaveThroughTheMenu(pane, Dir);
}

TEST(NoTerminalTest, VeskRefusesToStartWithoutATerminal)
{
    Scratch scratch;
    std::string command = "cd " + Quote(scratch.Path.string()) + " && TERM=xterm " +
                          Quote(VeskPath) + " </dev/null >out 2>err; echo $?";
    EXPECT_EQ(RunCommand(command), "1\n");
    EXPECT_EQ(ReadWholeFile(scratch.Path / "out"), "");
    std::string error = ReadWholeFile(scratch.Path / "err");
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_TRUE(error.starts_with("vesk: needs a terminal")) << error;
}

}  // namespace
