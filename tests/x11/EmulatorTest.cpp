// vesk and vesk-host-probe in real terminal emulators from Debian - xterm, xfce4-terminal for
// VTE, and kitty - on a private Xvfb server with no window manager, each in a theme of odd
// default colours. A screenshot of the window is checked cell by cell against the probe's
// picture or vesk-shot's screen (grid, background and foreground of every cell), keys typed
// through XTEST must reach the program as PC codes, and the terminal must be usable
// afterwards. Skips when X cannot start or a tool or the emulator is missing.

#include "ProbePicture.h"
#include "RealTerminal.h"
#include "host/terminal/Colours.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The terminals' own colours, set to ones that no VGA colour is, so that what the program
// did not draw tells itself apart.
constexpr Rgb DefaultBackground = {0x65, 0x43, 0x21};
constexpr Rgb DefaultForeground = {0x12, 0x34, 0x56};
constexpr const char* DefaultBackgroundName = "#654321";
constexpr const char* DefaultForegroundName = "#123456";

bool Installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A program in a session of its own, its output in `log`; ended with its process group.
class Child {
  public:
    // `environment` entries NAME=value set a variable, a bare NAME removes it.
    Child(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
          const std::filesystem::path& log)
    {
        Pid = fork();
        if (Pid != 0) {
            return;
        }
        setsid();
        for (const std::string& entry : environment) {
            std::size_t equals = entry.find('=');
            if (equals == std::string::npos) {
                unsetenv(entry.c_str());
            } else {
                setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
            }
        }
        int null = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ~Child()
    {
        if (Pid <= 0) {
            return;
        }
        kill(-Pid, SIGTERM);
        bool gone = WaitFor([&] { return waitpid(Pid, nullptr, WNOHANG) == Pid; }, 3000ms);
        if (!gone) {
            kill(-Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t Pid = -1;
};

// Xvfb on the first free display, which it names through -displayfd.
class XServer {
  public:
    explicit XServer(const std::filesystem::path& log)
    {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) {
            return;
        }
        Server.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipe_ends[1]),
                                                "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                                                "-noreset"},
                       std::vector<std::string>{}, log);
        close(pipe_ends[1]);
        std::string number;
        pollfd ready{pipe_ends[0], POLLIN, 0};
        char byte = 0;
        while (poll(&ready, 1, 10'000) == 1 && read(pipe_ends[0], &byte, 1) == 1 && byte != '\n') {
            number += byte;
        }
        close(pipe_ends[0]);
        if (!number.empty()) {
            Display = ":" + number;
        }
    }
    std::optional<Child> Server;
    std::string Display;  // empty when the server did not start
};

struct Image {
    int Width = 0;
    int Height = 0;
    std::vector<Rgb> Pixels;
    Rgb At(int x, int y) const
    {
        return Pixels[static_cast<std::size_t>(y * Width + x)];
    }
};

// A binary PPM (P6, maximum 255), as ImageMagick writes it; empty when it is none.
Image ParsePpm(const std::string& bytes)
{
    std::istringstream in(bytes);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    std::size_t start = static_cast<std::size_t>(in.tellg());
    std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (magic != "P6" || maximum != 255 || !in || bytes.size() < start + size * 3) {
        return {};
    }
    Image image{width, height, {}};
    image.Pixels.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
        auto channel = [&](std::size_t k) {
            return static_cast<std::uint8_t>(bytes[start + i * 3 + k]);
        };
        image.Pixels.push_back({channel(0), channel(1), channel(2)});
    }
    return image;
}

// How far `pixel` is from the blends of `background` and `foreground` (font smoothing mixes
// the two), in the largest channel difference.
int OffBlend(Rgb pixel, Rgb background, Rgb foreground)
{
    double d[3] = {double(foreground.Red - background.Red),
                   double(foreground.Green - background.Green),
                   double(foreground.Blue - background.Blue)};
    double p[3] = {double(pixel.Red - background.Red), double(pixel.Green - background.Green),
                   double(pixel.Blue - background.Blue)};
    double length = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double t =
        length == 0 ? 0 : std::clamp((p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / length, 0.0, 1.0);
    double worst = 0;
    for (int k = 0; k < 3; ++k) {
        worst = std::max(worst, std::abs(p[k] - t * d[k]));
    }
    return static_cast<int>(worst);
}

int Distance(Rgb a, Rgb b)
{
    return std::max(
        {std::abs(a.Red - b.Red), std::abs(a.Green - b.Green), std::abs(a.Blue - b.Blue)});
}

std::string Hex(Rgb colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", colour.Red, colour.Green, colour.Blue);
    return text;
}

// A VGA text colour as the terminal shows it in the colour depth vesk chose there.
Rgb Shown(ColourDepth depth, int colour)
{
    Rgb vga = StandardTextColours()[static_cast<std::size_t>(colour)];
    return depth == ColourDepth::TrueColour ? vga : Xterm256Colour(NearestXterm256(vga));
}

// Where the 80x25 cells are in a screenshot, in pixels.
struct Grid {
    int Left = 0;
    int Top = 0;
    int CellWidth = 0;
    int CellHeight = 0;
};

// The cells are the smallest box that holds every pixel of a background the probe's picture
// uses, black aside: each edge of the picture has such cells, and nothing else in the window
// has those colours. Empty when the box is not a whole number of cells.
std::optional<Grid> FindGrid(const Image& image, ColourDepth depth)
{
    int left = image.Width;
    int top = image.Height;
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.Height; ++y) {
        for (int x = 0; x < image.Width; ++x) {
            Rgb pixel = image.At(x, y);
            for (int colour = 1; colour < 8; ++colour) {
                if (pixel == Shown(depth, colour)) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
    }
    int width = right - left + 1;
    int height = bottom - top + 1;
    if (right < 0 || width % ScreenColumns != 0 || height % ScreenRows != 0) {
        return std::nullopt;
    }
    return Grid{left, top, width / ScreenColumns, height / ScreenRows};
}

// Glyphs that draw nothing.
bool Blank(std::uint8_t glyph)
{
    return glyph == 0x00 || glyph == 0x20 || glyph == 0xFF;
}

// The shades and the full block.
bool Shade(std::uint8_t glyph)
{
    return (glyph >= 0xB0 && glyph <= 0xB2) || glyph == 0xDB;
}

// What a cell should show: its colours, whether its glyph has ink (the foreground must show
// at more than half strength) and whether it is a shade or the full block, which VTE paints as
// an even blend or fill over the whole cell, so that neither colour need show on its own.
struct ExpectedCell {
    Rgb Background;
    Rgb Foreground;
    bool Inked = true;
    bool Shade = false;
};

// Why the cell (0-based) does not show what it should; empty when it does. Every pixel is the
// background, the foreground or a blend of the two (font smoothing), and unless the glyph is a
// shade both show. The pixel columns at the cell's sides are left out: VTE lets a glyph wider
// than its cell (the inverse circles 08h and 0Ah) reach into the next.
std::string CellMismatch(const Image& image, const Grid& grid, int row, int column,
                         const ExpectedCell& cell)
{
    constexpr int Tolerance = 12;
    bool background_seen = false;
    bool foreground_seen = false;
    for (int y = 0; y < grid.CellHeight; ++y) {
        for (int x = 1; x < grid.CellWidth - 1; ++x) {
            Rgb pixel = image.At(grid.Left + column * grid.CellWidth + x,
                                 grid.Top + row * grid.CellHeight + y);
            if (OffBlend(pixel, cell.Background, cell.Foreground) > Tolerance) {
                return "pixel " + Hex(pixel) + " is no blend of " + Hex(cell.Background) + " and " +
                       Hex(cell.Foreground);
            }
            background_seen = background_seen || Distance(pixel, cell.Background) <= Tolerance;
            foreground_seen = foreground_seen ||
                              Distance(pixel, cell.Foreground) < Distance(pixel, cell.Background);
        }
    }
    if (!background_seen && !cell.Shade) {
        return "no background " + Hex(cell.Background);
    }
    if (!foreground_seen && cell.Inked && !cell.Shade && cell.Background != cell.Foreground) {
        return "no foreground " + Hex(cell.Foreground);
    }
    return "";
}

// Why the screenshot is not the probe's picture (`cells`, as DrawProbePicture draws it or
// as it is after ScrollProbePicture); empty when it is. The cursor's cell is left out: each
// terminal draws its cursor in a way of its own.
std::string PictureMismatch(const Image& image, ColourDepth depth, const ScreenCells& cells)
{
    std::optional<Grid> grid = FindGrid(image, depth);
    if (!grid) {
        return "no 80x25 grid of the picture's colours in the " + std::to_string(image.Width) +
               "x" + std::to_string(image.Height) + " window";
    }
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            if (row == ProbeCursorRow - 1 && column == ProbeCursorColumn - 1) {
                continue;
            }
            auto at = static_cast<std::size_t>(row * RowBytes + column * 2);
            std::uint8_t glyph = cells[at];
            std::uint8_t attribute = cells[at + 1];
            ExpectedCell cell{Shown(depth, (attribute >> 4) & 7), Shown(depth, attribute & 15),
                              !Blank(glyph), Shade(glyph)};
            std::string mismatch = CellMismatch(image, *grid, row, column, cell);
            if (!mismatch.empty()) {
                return "row " + std::to_string(row) + " column " + std::to_string(column) + ": " +
                       mismatch;
            }
        }
    }
    return "";
}

// Why the screenshot is not vesk's menu with its first row lit; empty when it is. The cells
// are the window's own, less an equal border on each side (the probe's picture shows that
// grid to be right).
std::string MenuMismatch(const Image& image, ColourDepth depth)
{
    if (image.Width < ScreenColumns || image.Height < ScreenRows) {
        return "no window";
    }
    Grid grid{0, 0, image.Width / ScreenColumns, image.Height / ScreenRows};
    grid.Left = (image.Width - grid.CellWidth * ScreenColumns) / 2;
    grid.Top = (image.Height - grid.CellHeight * ScreenRows) / 2;
    for (int label = 0; label < 8; ++label) {
        std::string text = MenuLabels[label];
        for (std::size_t at = 0; at < text.size(); ++at) {
            int row = MenuFirstRow - 1 + label;
            int column = MenuLabelColumn - 1 + static_cast<int>(at);
            ExpectedCell cell{Shown(depth, 7), Shown(depth, label == 0 ? 15 : 0), text[at] != ' '};
            std::string mismatch = CellMismatch(image, grid, row, column, cell);
            if (!mismatch.empty()) {
                return "menu row " + std::to_string(row + 1) + " column " +
                       std::to_string(column + 1) + ": " + mismatch;
            }
        }
    }
    return "";
}

// The cells of a terminal of `columns` x `rows` in a screenshot of its window: the window's
// own, less an equal padding on each side.
Grid TerminalGrid(const Image& image, int columns, int rows)
{
    Grid grid{0, 0, image.Width / columns, image.Height / rows};
    grid.Left = (image.Width - grid.CellWidth * columns) / 2;
    grid.Top = (image.Height - grid.CellHeight * rows) / 2;
    return grid;
}

// Why the screenshot of a `columns` x `rows` terminal does not show `cells` (vesk-shot's
// screen) in the middle, every one of the 2000 cells in its colours; empty when it does. A
// blinking glyph may be in either half of its blink.
std::string ScreenMismatch(const Image& image, ColourDepth depth, const ScreenCells& cells,
                           int columns, int rows)
{
    if (image.Width < columns || image.Height < rows) {
        return "no window";
    }
    Grid grid = TerminalGrid(image, columns, rows);
    grid.Left += (columns - ScreenColumns) / 2 * grid.CellWidth;
    grid.Top += (rows - ScreenRows) / 2 * grid.CellHeight;
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            auto at = static_cast<std::size_t>(row * RowBytes + column * 2);
            std::uint8_t glyph = cells[at];
            std::uint8_t attribute = cells[at + 1];
            bool blinks = (attribute & 0x80) != 0;
            ExpectedCell cell{Shown(depth, (attribute >> 4) & 7), Shown(depth, attribute & 15),
                              !Blank(glyph) && !blinks, Shade(glyph)};
            std::string mismatch = CellMismatch(image, grid, row, column, cell);
            if (!mismatch.empty()) {
                return "row " + std::to_string(row + 1) + " column " + std::to_string(column + 1) +
                       ": " + mismatch;
            }
        }
    }
    return "";
}

// Why the cells around the 80x25 screen in a screenshot of a `columns` x `rows` terminal are
// not all black; empty when they are.
std::string BorderMismatch(const Image& image, int columns, int rows)
{
    Grid grid = TerminalGrid(image, columns, rows);
    int left = (columns - ScreenColumns) / 2;
    int top = (rows - ScreenRows) / 2;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (row >= top && row < top + ScreenRows && column >= left &&
                column < left + ScreenColumns) {
                continue;
            }
            for (int y = 0; y < grid.CellHeight; ++y) {
                for (int x = 0; x < grid.CellWidth; ++x) {
                    Rgb pixel = image.At(grid.Left + column * grid.CellWidth + x,
                                         grid.Top + row * grid.CellHeight + y);
                    if (Distance(pixel, Rgb{0, 0, 0}) > 12) {
                        return "border cell at row " + std::to_string(row + 1) + " column " +
                               std::to_string(column + 1) + " is " + Hex(pixel);
                    }
                }
            }
        }
    }
    return "";
}

// True when nothing in the window has a colour other than the terminal's own and their blends.
bool OnlyTerminalColours(const Image& image)
{
    return !image.Pixels.empty() &&
           std::all_of(image.Pixels.begin(), image.Pixels.end(), [](Rgb pixel) {
               return OffBlend(pixel, DefaultBackground, DefaultForeground) <= 12 ||
                      pixel == Rgb{0, 0, 0};  // xterm's window border
           });
}

enum class Terminal {
    Xterm,
    Xfce,  // xfce4-terminal, on VTE
    Kitty,
};

const char* ProgramOf(Terminal terminal)
{
    switch (terminal) {
    case Terminal::Xterm: return "xterm";
    case Terminal::Xfce: return "xfce4-terminal";
    case Terminal::Kitty: return "kitty";
    }
    return "";
}

// In a UTF-8 locale VTE turns the pty's iutf8 flag on a moment after it starts the shell: the
// script's "before" settings wait for it (for at most 3 s), or they would differ from those
// after.
constexpr const char* WaitForIutf8 =
    "for try in $(seq 60); do stty -a | grep -q ' iutf8' && break; sleep 0.05; done; "
    "exec sh \"$1\"";

// One terminal window on the X server, `columns` x `rows` cells, running `script`.
class Window {
  public:
    Window(const XServer& server, const Scratch& scratch, Terminal terminal,
           const std::vector<std::string>& flags, std::vector<std::string> environment,
           const std::filesystem::path& script, int columns = ScreenColumns, int rows = ScreenRows)
        : Display(server.Display)
    {
        std::string size = std::to_string(columns) + "x" + std::to_string(rows);
        static int count = 0;
        Title = "vesk-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
        std::vector<std::string> arguments;
        environment.push_back("DISPLAY=" + Display);
        environment.push_back("XDG_CONFIG_HOME=" + (scratch.Path / "config").string());
        bool utf8_locale = std::any_of(environment.begin(), environment.end(), [](auto& entry) {
            return entry.find("UTF-8") != std::string::npos;
        });
        if (terminal == Terminal::Xterm) {
            arguments = {
                "xterm", "-geometry",           size + "+0+0", "-bg", DefaultBackgroundName,
                "-fg",   DefaultForegroundName, "-T",          Title};
            arguments.insert(arguments.end(), flags.begin(), flags.end());
            arguments.insert(arguments.end(), {"-e", "sh", script.string()});
        } else if (terminal == Terminal::Kitty) {
            // Xvfb has no GPU: Mesa's software renderer draws kitty's OpenGL.
            environment.push_back("LIBGL_ALWAYS_SOFTWARE=1");
            arguments = {"kitty",
                         "--config",
                         "NONE",
                         "--title",
                         Title,
                         "-o",
                         "initial_window_width=" + std::to_string(columns) + "c",
                         "-o",
                         "initial_window_height=" + std::to_string(rows) + "c",
                         "-o",
                         "remember_window_size=no",
                         "-o",
                         std::string("background=") + DefaultBackgroundName,
                         "-o",
                         std::string("foreground=") + DefaultForegroundName,
                         "sh",
                         script.string()};
        } else {
            environment.push_back("NO_AT_BRIDGE=1");
            arguments = {"dbus-run-session",
                         "--",
                         "xfce4-terminal",
                         "--disable-server",
                         "--geometry=" + size + "+0+0",
                         "--hide-menubar",
                         "--hide-toolbar",
                         "--hide-scrollbar",
                         std::string("--color-bg=") + DefaultBackgroundName,
                         std::string("--color-text=") + DefaultForegroundName,
                         "--title=" + Title,
                         "--dynamic-title-mode=none",
                         "-x",
                         "sh",
                         "-c",
                         utf8_locale ? WaitForIutf8 : "exec sh \"$1\"",
                         "sh",
                         script.string()};
        }
        Process.emplace(arguments, environment, scratch.Path / "terminal.log");
        WaitFor(
            [&] {
                std::istringstream found(X("xdotool search --name " + Quote("^" + Title + "$")));
                found >> Id;
                return !Id.empty();
            },
            15000ms);
    }
    // An X client's output, on this window's display.
    std::string X(const std::string& command) const
    {
        return RunCommand("DISPLAY=" + Display + " " + command + " 2>/dev/null");
    }
    Image Screenshot() const
    {
        return ParsePpm(X("import -window " + Id + " -depth 8 ppm:-"));
    }
    // Types `keys` (xdotool key names) into the window through XTEST, as a user would.
    void Keys(const std::string& keys) const
    {
        X("xdotool windowfocus " + Id + " key --delay 30 " + keys);
    }
    void Type(const std::string& text) const
    {
        X("xdotool windowfocus " + Id + " type --delay 30 " + Quote(text));
    }
    std::string Display;
    std::string Title;
    std::string Id;  // empty when the window did not appear
    std::optional<Child> Process;
};

// The script's end: once the program is gone, a line typed at the terminal is kept in `typed`.
constexpr const char* ReadTypedLine = "read typed; echo \"$typed\" > typed; exec sleep 600";

class EmulatorTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        for (const char* tool : {"Xvfb", "xdotool", "import"}) {
            if (!Installed(tool)) {
                GTEST_SKIP() << tool << " is not installed (packages xvfb xdotool imagemagick)";
            }
        }
        Server.emplace(Dir.Path / "xvfb.log");
        if (Server->Display.empty()) {
            GTEST_SKIP() << "Xvfb did not start:\n" << ReadWholeFile(Dir.Path / "xvfb.log");
        }
    }
    Scratch Dir;
    std::optional<XServer> Server;
};

// The environment every terminal starts from: no locale, no colour hint.
std::vector<std::string> Environment(std::vector<std::string> settings)
{
    std::vector<std::string> environment = {"LANG", "LC_ALL", "LC_CTYPE", "COLORTERM"};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

// The terminal as the user had it: settings as before, the picture and its colours gone, and
// a line typed at the shell arrives as typed.
void ExpectTerminalGivenBack(const Window& window, const Scratch& scratch)
{
    EXPECT_EQ(ReadWholeFile(scratch.Path / "stty-before"),
              ReadWholeFile(scratch.Path / "stty-after"));
    EXPECT_TRUE(WaitFor([&] { return OnlyTerminalColours(window.Screenshot()); }))
        << "colours of the program are left in the window";
    window.Type("usable");
    window.Keys("Return");
    EXPECT_TRUE(WaitFor([&] { return ReadWholeFile(scratch.Path / "typed") == "usable\n"; }))
        << "typed: " << ReadWholeFile(scratch.Path / "typed");
}

// How a terminal is started and what vesk runs with in it.
struct Launch {
    const char* What;
    Terminal Emulator;
    bool Utf8Mode;       // xterm +lc -u8: UTF-8 whatever the locale
    const char* Locale;  // the terminal's, and the program's unless taken away
    bool LocaleInside;   // false: the program runs with the locale unset, as over ssh or su
};

// What vesk chooses: xterm sets no COLORTERM, VTE and kitty set truecolor.
ColourDepth DepthIn(Terminal terminal)
{
    return terminal == Terminal::Xterm ? ColourDepth::Xterm256 : ColourDepth::TrueColour;
}

// The locale taken away from the program while the terminal keeps its own.
constexpr const char* UnsetLocale = "env -u LANG -u LC_ALL -u LC_CTYPE ";

// A window for `setup`, its script running `command`.
Window OpenWindow(const XServer& server, const Scratch& scratch, const Launch& setup,
                  const std::string& command, int columns = ScreenColumns, int rows = ScreenRows)
{
    std::vector<std::string> flags;
    if (setup.Utf8Mode) {
        flags = {"+lc", "-u8"};
    }
    std::string inside = setup.LocaleInside ? "" : UnsetLocale;
    return Window(server, scratch, setup.Emulator, flags, Environment({setup.Locale}),
                  WriteScript(scratch, inside + command, ReadTypedLine), columns, rows);
}

// The probe's picture shows cell for cell, keys typed reach it as PC codes, Escape ends it
// with 205, and the terminal is given back. With `scroll`, a first key scrolls the picture
// as the viewer scrolls: the rows that move come out of the terminal's own scroll, the new
// line's blanks out of its erase in the current colours.
void RunProbe(const XServer& server, const Launch& setup, const std::string& keys,
              const std::string& codes, bool scroll = false)
{
    SCOPED_TRACE(setup.What);
    Scratch scratch;
    Window window =
        OpenWindow(server, scratch, setup, ProbeCommand(scroll ? "scroll" : "keys", ""));
    ASSERT_FALSE(window.Id.empty()) << "no window; the terminal said:\n"
                                    << ReadWholeFile(scratch.Path / "terminal.log");
    ASSERT_NE(WaitForProbe(scratch, 10000ms), 0) << ReadWholeFile(scratch.Path / "terminal.log");
    ScreenCells picture{};
    DrawProbePicture(picture);
    std::string mismatch;
    auto shown = [&] {
        mismatch = PictureMismatch(window.Screenshot(), DepthIn(setup.Emulator), picture);
        return mismatch.empty();
    };
    EXPECT_TRUE(WaitFor(shown)) << mismatch;
    if (scroll) {
        window.Keys("x");
        ScrollProbePicture(picture);
        EXPECT_TRUE(WaitFor(shown)) << "after the scroll: " << mismatch;
    }

    window.Keys(keys);
    EXPECT_TRUE(WaitFor([&] { return RecordedKeys(scratch).size() >= codes.size(); }));
    window.Keys("Escape");
    EXPECT_EQ(WaitForExitCode(scratch), 205);
    EXPECT_EQ(RecordedKeys(scratch), codes + "27\n");
    ExpectTerminalGivenBack(window, scratch);
}

// The keys both terminals pass on, and what a PC's BIOS gives for them.
constexpr const char* CommonKeys =
    "Up Down Left Right Prior Next Home End F2 F5 F12 Insert Delete Return x shift+p";
constexpr const char* CommonCodes = "0 72\n0 80\n0 75\n0 77\n0 73\n0 81\n0 71\n0 79\n0 60\n0 63\n"
                                    "0 134\n0 82\n0 83\n13\n120\n80\n";

TEST_F(EmulatorTest, XtermShowsThePictureCellForCellAndPassesKeys)
{
    if (!Installed("xterm")) {
        GTEST_SKIP() << "xterm is not installed";
    }
    std::string keys = std::string("F1 F10 ") + CommonKeys;
    std::string codes = std::string("0 59\n0 68\n") + CommonCodes;
    RunProbe(*Server, {"UTF-8 locale", Terminal::Xterm, false, "LANG=C.UTF-8", true}, keys, codes);
    RunProbe(*Server, {"UTF-8 mode, C locale", Terminal::Xterm, true, "LC_ALL=C", true}, keys,
             codes);
    RunProbe(*Server, {"scrolled", Terminal::Xterm, false, "LANG=C.UTF-8", true}, keys, codes,
             true);
}

// VTE keeps F1, F10 and F11 for itself.
TEST_F(EmulatorTest, VteShowsThePictureCellForCellAndPassesKeys)
{
    if (!Installed("xfce4-terminal") || !Installed("dbus-run-session")) {
        GTEST_SKIP() << "xfce4-terminal or dbus-run-session is not installed";
    }
    RunProbe(*Server, {"UTF-8 locale, unset inside", Terminal::Xfce, false, "LANG=C.UTF-8", false},
             CommonKeys, CommonCodes);
    RunProbe(*Server, {"scrolled", Terminal::Xfce, false, "LANG=C.UTF-8", false}, CommonKeys,
             CommonCodes, true);
}

// Whether vesk starts: where the terminal answers, its answer decides, whatever the locale
// says. Both xterm and xfce4-terminal are 8-bit terminals when started in the C locale (xterm
// takes -u8 there only with +lc, which "-u8" stands for here); "outside" is a terminal in a
// UTF-8 locale running vesk with the locale unset. Where vesk starts, its menu shows and
// Escape leaves it.
TEST_F(EmulatorTest, VeskStartsWhereTheTerminalTakesUtf8AndOtherwiseSaysHowToMendIt)
{
    struct Case {
        const char* What;
        Terminal Emulator;
        bool Utf8Mode;
        const char* Locale;
        bool LocaleInside;
        bool Starts;
    };
    const Case cases[] = {
        {            "xterm, C", Terminal::Xterm, false,     "LC_ALL=C",  true, false},
        {        "xterm -u8, C", Terminal::Xterm,  true,     "LC_ALL=C",  true,  true},
        {        "xterm, UTF-8", Terminal::Xterm, false, "LANG=C.UTF-8",  true,  true},
        {"xterm, UTF-8 outside", Terminal::Xterm, false, "LANG=C.UTF-8", false,  true},
        {              "VTE, C",  Terminal::Xfce, false,     "LC_ALL=C",  true, false},
        {  "VTE, UTF-8 outside",  Terminal::Xfce, false, "LANG=C.UTF-8", false,  true},
    };
    for (const Case& c : cases) {
        Launch run{c.What, c.Emulator, c.Utf8Mode, c.Locale, c.LocaleInside};
        SCOPED_TRACE(c.What);
        if (!Installed(ProgramOf(c.Emulator))) {
            std::cout << "skipped: " << c.What << " (" << ProgramOf(c.Emulator)
                      << " is not installed)\n";
            continue;
        }
        Scratch scratch;
        std::filesystem::copy_file(std::filesystem::path(VESK_SOURCE_DIR) / "data/VESK-01.DAT",
                                   scratch.Path / "VESK-01.DAT");
        Window window = OpenWindow(*Server, scratch, run, Quote(VESK_PROGRAM) + " 2>err");
        ASSERT_FALSE(window.Id.empty()) << ReadWholeFile(scratch.Path / "terminal.log");
        if (c.Starts) {
            std::string mismatch;
            EXPECT_TRUE(WaitFor(
                [&] {
                    mismatch = MenuMismatch(window.Screenshot(), DepthIn(c.Emulator));
                    return mismatch.empty();
                },
                10000ms))
                << mismatch;
            window.Keys("Escape");
        }
        EXPECT_EQ(WaitForExitCode(scratch, 10000ms), c.Starts ? 205 : 1);
        std::string error = ReadWholeFile(scratch.Path / "err");
        if (c.Starts) {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
            EXPECT_TRUE(error.starts_with("vesk: the terminal does not take UTF-8")) << error;
        }
        ExpectTerminalGivenBack(window, scratch);
    }
}

// vesk-shot's screen in the sample issue after `keys`.
ScreenCells HeadlessScreen(const std::vector<std::string>& keys)
{
    std::string command = Quote(VESK_SHOT_PROGRAM) + " " + Quote(VESK_SOURCE_DIR "/data");
    for (const std::string& key : keys) {
        command += " " + key;
    }
    std::string bytes = RunCommand(command + " 2>/dev/null");
    ScreenCells cells{};
    EXPECT_EQ(bytes.size(), cells.size()) << command;
    std::copy_n(bytes.begin(), std::min(bytes.size(), cells.size()), cells.begin());
    return cells;
}

// `scratch` with the sample issue's data file in it.
const Scratch& WithDataFile(const Scratch& scratch)
{
    std::filesystem::copy_file(std::filesystem::path(VESK_SOURCE_DIR) / "data/VESK-01.DAT",
                               scratch.Path / "VESK-01.DAT");
    return scratch;
}

// vesk in a terminal whose theme is no VGA colour, its data file beside it.
struct VeskWindow {
    VeskWindow(const XServer& server, Terminal terminal, int columns, int rows)
        : Columns(columns), Rows(rows), Depth(DepthIn(terminal)),
          View(OpenWindow(server, WithDataFile(Dir),
                          {ProgramOf(terminal), terminal, false, "LANG=C.UTF-8", true},
                          Quote(VESK_PROGRAM) + " 2>err", columns, rows))
    {}
    // Whether the window comes to show vesk-shot's screen after `shot_keys`, every cell, and
    // only black around it.
    void ExpectShows(const std::vector<std::string>& shot_keys, const std::string& what)
    {
        ScreenCells cells = HeadlessScreen(shot_keys);
        std::string mismatch;
        EXPECT_TRUE(WaitFor(
            [&] {
                Image image = View.Screenshot();
                mismatch = ScreenMismatch(image, Depth, cells, Columns, Rows);
                if (mismatch.empty() && (Columns > ScreenColumns || Rows > ScreenRows)) {
                    mismatch = BorderMismatch(image, Columns, Rows);
                }
                return mismatch.empty();
            },
            10000ms))
            << what << ": " << mismatch;
    }
    Scratch Dir;
    int Columns;
    int Rows;
    ColourDepth Depth;
    Window View;
};

bool CanRun(Terminal terminal)
{
    return Installed(ProgramOf(terminal)) &&
           (terminal != Terminal::Xfce || Installed("dbus-run-session"));
}

// In each terminal's theme every cell of the menu, a section and the art section a page down
// shows its own colours: none is left in the theme's colours, whatever the terminal fills
// erased cells and scrolled-in rows with (kitty brings the latter in its theme's background).
TEST_F(EmulatorTest, VeskShowsEveryCellInItsColoursInAThemedTerminal)
{
    for (Terminal terminal : {Terminal::Xterm, Terminal::Xfce, Terminal::Kitty}) {
        SCOPED_TRACE(ProgramOf(terminal));
        if (!CanRun(terminal)) {
            std::cout << "skipped: " << ProgramOf(terminal) << " is not installed\n";
            continue;
        }
        VeskWindow vesk(*Server, terminal, ScreenColumns, ScreenRows);
        ASSERT_FALSE(vesk.View.Id.empty()) << ReadWholeFile(vesk.Dir.Path / "terminal.log");
        vesk.ExpectShows({}, "the menu");
        vesk.View.Keys("Return");
        vesk.ExpectShows({"Enter"}, "the first section");
        // An Escape on its own: followed within the Escape time-out by an arrow, it is Alt.
        vesk.View.Keys("Escape");
        vesk.ExpectShows({"Enter", "Escape"}, "the menu after the section");
        vesk.View.Keys("Down Down Down Down Down Down Return");
        std::vector<std::string> art = {"Enter", "Escape", "Down", "Down", "Down",
                                        "Down",  "Down",   "Down", "Enter"};
        vesk.ExpectShows(art, "the art section");
        vesk.View.Keys("Next");
        art.push_back("PgDn");
        vesk.ExpectShows(art, "the art section a page down");
        vesk.View.Keys("Escape");
        art.push_back("Escape");
        vesk.ExpectShows(art, "the menu again, its art row lit");
        vesk.View.Keys("Escape");
        EXPECT_EQ(WaitForExitCode(vesk.Dir, 10000ms), 205);
        EXPECT_EQ(ReadWholeFile(vesk.Dir.Path / "err"), "");
    }
}

// In a terminal larger than 80x25 the screen stands in the middle on black, as on a PC's
// monitor, whatever the theme: after the first frame, a scroll in a region, and a resize.
TEST_F(EmulatorTest, AroundTheScreenIsBlackAfterEveryRepaintAndResize)
{
    for (Terminal terminal : {Terminal::Xterm, Terminal::Xfce, Terminal::Kitty}) {
        SCOPED_TRACE(ProgramOf(terminal));
        if (!CanRun(terminal)) {
            std::cout << "skipped: " << ProgramOf(terminal) << " is not installed\n";
            continue;
        }
        VeskWindow vesk(*Server, terminal, 100, 30);
        ASSERT_FALSE(vesk.View.Id.empty()) << ReadWholeFile(vesk.Dir.Path / "terminal.log");
        vesk.ExpectShows({}, "the menu at 100x30");
        vesk.View.Keys("Return Down");
        vesk.ExpectShows({"Enter", "Down"}, "a section a line down at 100x30");
        // xterm and VTE take a size in cells (their size hints); kitty is given one in pixels.
        Image image = vesk.View.Screenshot();
        Grid grid = TerminalGrid(image, 100, 30);
        std::string size = terminal != Terminal::Kitty
                               ? "--usehints " + vesk.View.Id + " 110 33"
                               : vesk.View.Id + " " + std::to_string(grid.CellWidth * 110) + " " +
                                     std::to_string(grid.CellHeight * 33);
        vesk.View.X("xdotool windowsize " + size);
        EXPECT_TRUE(WaitFor([&] { return vesk.View.Screenshot().Width > image.Width; }))
            << "the window kept its size";
        vesk.Columns = 110;
        vesk.Rows = 33;
        vesk.ExpectShows({"Enter", "Down"}, "the section after a resize to 110x33");
        vesk.View.Keys("Up Escape");
        vesk.ExpectShows({}, "the menu at 110x33");
        vesk.View.Keys("Escape");
        EXPECT_EQ(WaitForExitCode(vesk.Dir, 10000ms), 205);
    }
}

}  // namespace
