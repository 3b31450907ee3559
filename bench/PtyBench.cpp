// vesk-pty-bench: vesk and, beside it in the same run, Debian's less, each in an 80x25
// pseudo-terminal, as a reader's terminal sees them.
//
//   wire     bytes each frame costs: the menu's first frame, the slide-in, a line (Down), a
//            page (PgDn), Home, End, the gauge, a full repaint; less -R on the same text
//   latency  key to end of frame for Down and PgDn, median and 99th percentile, and start to
//            the first frame; less's times for the same
//   pacing   the slide-in's frame times, read at full speed and through a slow reader
//   idle     many readers left in the menu and in a view: the CPU they use and their memory
//   keys     only Down and PgDn keys in a view, for callgrind (terminal-instructions-per-key.sh)
//   less-keys  the same keys in less (`j` and space) on that section's text, for callgrind
//   reading  a whole reading: every section opened, scrolled by lines to its end and by pages
//            back, then Escape out of the menu (terminal-heap.sh runs it under massif)
//
// Options: --vesk PATH, --issue DIR (holds VESK-01.DAT), --less PATH, --readers N (idle),
// --keys N (latency, keys, less-keys), --moves line|page|both (keys, less-keys). Every figure that
// compares is measured in the same run.

#include "Pty.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"
#include "core/DataFile.h"
#include "host/terminal/Colours.h"
#include "host/terminal/Cp437.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view FrameStart = "\x1b[?2026h";  // vesk starts every frame with it
constexpr std::string_view FrameEnd = "\x1b[?2026l";    // and ends it with this
constexpr std::string_view DownKey = "\x1b[B";
constexpr std::string_view PageDownKey = "\x1b[6~";
constexpr std::string_view PageUpKey = "\x1b[5~";
constexpr std::string_view HomeKey = "\x1b[H";
constexpr std::string_view EndKey = "\x1b[F";
constexpr std::string_view EnterKey = "\r";
constexpr std::string_view EscapeKey = "\x1b";

// Output quiet this long means the program waits for a key: longer than a frame (14 ms),
// shorter than half a blink period (229 ms), after which a blinking screen shows again.
constexpr int SettledMs = 150;

struct Options {
    std::string Vesk = VESK_PROGRAM;
    std::string Issue = VESK_ISSUE_DIRECTORY;
    std::string Less = "/usr/bin/less";
    int Readers = 200;
    int Keys = 300;
    std::string Moves = "both";  // keys, less-keys: "line", "page" or both
};

Options Settings;

struct ColourMode {
    const char* Name;
    const char* Term;
    const char* Colorterm;  // empty: unset
    ColourDepth Depth;
};

constexpr ColourMode Modes[] = {
    { "16-colour",  "xterm-16color",          "",     ColourDepth::Ansi16},
    {"256-colour", "xterm-256color",          "",   ColourDepth::Xterm256},
    {    "24-bit", "xterm-256color", "truecolor", ColourDepth::TrueColour},
};

std::vector<std::string> Environment(const ColourMode& mode)
{
    std::vector<std::string> variables = {"PATH=/usr/bin:/bin", "HOME=/tmp",
                                          "LANG=C.UTF-8",       "LESSHISTFILE=-",
                                          "LESSCHARSET=utf-8",  std::string("TERM=") + mode.Term};
    if (*mode.Colorterm) {
        variables.push_back(std::string("COLORTERM=") + mode.Colorterm);
    }
    return variables;
}

PtyProgram StartVesk(const ColourMode& mode, const std::string& issue = Settings.Issue)
{
    return StartInPty({Settings.Vesk}, Environment(mode), issue);
}

// Starts vesk and waits for the menu to stand still; fails when it does not come.
PtyProgram StartVeskInMenu(const ColourMode& mode, const std::string& issue = Settings.Issue,
                           bool track_writes = false)
{
    PtyProgram vesk = StartVesk(mode, issue);
    vesk.TrackWrites = track_writes;
    if (!ReadUntilCount(vesk, FrameEnd, 0, 1, 5000) || !ReadUntilQuiet(vesk, SettledMs, 5000)) {
        std::fprintf(stderr, "vesk did not show its menu (%zu bytes of output)\n",
                     vesk.Output.size());
        StopProgram(vesk);
        std::exit(1);
    }
    vesk.TrackWrites = false;
    return vesk;
}

// The sizes of the writes that make the frames in `program`'s output so far, from the one
// that holds the first frame (a whole screen, in a synchronized update) on.
std::vector<std::size_t> FrameSizes(const PtyProgram& program)
{
    std::size_t first = program.Output.find(FrameStart);
    std::vector<std::size_t> sizes;
    std::size_t from = 0;
    for (std::size_t end : program.WriteEnds) {
        if (end > program.Output.size()) {
            break;
        }
        if (end > first) {
            sizes.push_back(end - from);
        }
        from = end;
    }
    return sizes;
}

// What `bytes` cause: every byte the program writes from the key to the last before a quiet
// gap of `quiet_ms` (the cursor position requests included), and the time from sending to
// that last byte. vesk wraps only its larger frames in a synchronized update, so the end of
// a frame is found the same way for vesk and less.
struct FrameCost {
    std::size_t Bytes = 0;
    double Ms = 0;
    std::string Frame;
};

FrameCost CostOf(PtyProgram& program, std::string_view bytes, int quiet_ms = 30)
{
    std::size_t from = program.Output.size();
    long long sent = MonotonicNs();
    SendBytes(program, bytes);
    FrameCost cost;
    if (!ReadUntilSettled(program, quiet_ms, 5000)) {
        return cost;
    }
    cost.Bytes = program.Output.size() - from;
    cost.Ms = static_cast<double>(ArrivalNs(program, program.Output.size() - 1) - sent) / 1e6;
    cost.Frame = program.Output.substr(from);
    return cost;
}

// A full repaint of what vesk shows now: a resize makes the host forget what the terminal has.
FrameCost RepaintCost(PtyProgram& program)
{
    std::size_t from = program.Output.size();
    kill(program.Pid, SIGWINCH);
    FrameCost cost;
    if (ReadUntilSettled(program, 40, 5000)) {
        cost.Bytes = program.Output.size() - from;
    }
    return cost;
}

// The bytes of `frame` that draw on terminal rows first_row..last_row (1-based): the pieces
// that start with a cursor move there.
std::size_t BytesOnRows(const std::string& frame, int first_row, int last_row)
{
    std::size_t total = 0;
    std::size_t at = 0;
    int row = 0;
    for (;;) {
        std::size_t next = frame.find("\x1b[", at + 1);
        // A cursor move: ESC [ row H or ESC [ row ; column H.
        while (next != std::string::npos) {
            std::size_t digits = next + 2;
            std::size_t stop = digits;
            while (stop < frame.size() &&
                   (std::isdigit(static_cast<unsigned char>(frame[stop])) || frame[stop] == ';')) {
                ++stop;
            }
            if (stop < frame.size() && frame[stop] == 'H' && stop > digits) {
                break;
            }
            next = frame.find("\x1b[", next + 1);
        }
        std::size_t end = next == std::string::npos ? frame.size() : next;
        if (row >= first_row && row <= last_row) {
            total += end - at;
        }
        if (next == std::string::npos) {
            return total;
        }
        row = std::atoi(frame.c_str() + next + 2);
        at = next;
    }
}

// The rows of a section as the driver draws them, as a text file: UTF-8 glyphs, SGR colours
// in `depth`, trailing black blanks and blank rows left out.
std::string SectionText(const Section& section, ColourDepth depth, const std::string& issue)
{
    std::ifstream file(issue + "/" + std::string(DataFileName), std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < data.size();) {
        std::size_t end = data.find('\n', at);
        end = end == std::string::npos ? data.size() : end;
        std::string line = data.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
        at = end + 1;
    }
    auto marker = std::find(lines.begin(), lines.end(), section.Marker);
    std::vector<std::uint8_t> rows;
    Pc = PcConsole{};
    Pc.ScrolledOffRows = &rows;
    ResetAnsiDriver();
    for (auto line = marker == lines.end() ? marker : marker + 1;
         line != lines.end() && line - marker <= section.LineCount; ++line) {
        std::string text = *line + "\r\n";
        AnsiWriteCooked(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
    rows.insert(rows.end(), Pc.TextScreen.begin(), Pc.TextScreen.end());
    Pc.ScrolledOffRows = nullptr;

    const TextColours& colours = StandardTextColours();
    std::vector<std::string> texts;
    for (std::size_t row = 0; row + RowBytes <= rows.size(); row += RowBytes) {
        const std::uint8_t* cells = rows.data() + row;
        int last = ScreenColumns - 1;
        while (last >= 0 && cells[last * 2] == ' ' && (cells[last * 2 + 1] & 0x70) == 0) {
            --last;
        }
        std::string text;
        int shown = -1;
        for (int column = 0; column <= last; ++column) {
            std::uint8_t attribute = cells[column * 2 + 1] & 0x7F;
            if (attribute != shown) {
                AppendColours(text, depth, &colours[attribute & 0x0F],
                              &colours[(attribute >> 4) & 7]);
                shown = attribute;
            }
            text += Cp437Utf8(cells[column * 2]);
        }
        texts.push_back(text + (shown >= 0 ? "\x1b[0m" : ""));
    }
    while (!texts.empty() && texts.back().empty()) {
        texts.pop_back();
    }
    std::string all;
    for (const std::string& text : texts) {
        all += text + "\n";
    }
    return all;
}

// The section the benchmarks read: the longest, so that lines and pages are there to scroll.
const Section& LongestSection()
{
    return *std::max_element(
        SectionTable.begin(), SectionTable.end(),
        [](const Section& a, const Section& b) { return a.ViewRows < b.ViewRows; });
}

// Menu Down presses that move the highlight from the first section to `section`.
int MenuSteps(const Section& section)
{
    return static_cast<int>(&section - SectionTable.data());
}

std::string BenchDirectory()
{
    std::string directory = std::filesystem::temp_directory_path() / "vesk-pty-bench";
    std::filesystem::create_directories(directory);
    return directory;
}

std::string WriteSectionFile(const ColourMode& mode, const std::string& issue = Settings.Issue)
{
    std::string name = BenchDirectory() + "/section-" +
                       std::to_string(std::hash<std::string>{}(issue) % 100000) + "-" +
                       std::to_string(static_cast<int>(mode.Depth)) + ".txt";
    std::ofstream(name, std::ios::binary) << SectionText(LongestSection(), mode.Depth, issue);
    return name;
}

// A plainer issue beside the sample: the sample's data file with the longest section's lines
// replaced by numbered lines of prose, the number in yellow, the text in grey, one word in
// white now and then. Returns its directory.
std::string WritePlainIssue()
{
    std::ifstream file(Settings.Issue + "/" + std::string(DataFileName), std::ios::binary);
    std::string data{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const Section& section = LongestSection();
    std::string marker = std::string(section.Marker) + "\r\n";
    std::size_t start = data.find(marker);
    if (start == std::string::npos) {
        std::fprintf(stderr, "vesk-pty-bench: no section %s in the issue\n", marker.c_str());
        std::exit(1);
    }
    start += marker.size();
    std::size_t end = start;
    for (int line = 0; line < section.LineCount && end < data.size(); ++line) {
        end = data.find("\r\n", end);
        end = end == std::string::npos ? data.size() : end + 2;
    }
    static const char* const Words[] = {"the",  "reader", "scrolls", "a",     "line",  "of",
                                        "text", "down",   "through", "every", "page",  "and",
                                        "its",  "gauge",  "shows",   "where", "it",    "is",
                                        "in",   "issue",  "with",    "less",  "beside"};
    std::string lines;
    unsigned seed = 7;
    for (int line = 1; line <= section.LineCount; ++line) {
        char number[32];
        std::snprintf(number, sizeof number, "\x1b[1;33m%3d \x1b[0;37m", line);
        std::string text = number;
        std::size_t width = 4;
        std::size_t wanted = 30 + (seed = seed * 1103515245 + 12345) / 65536 % 46;
        while (width < wanted) {
            seed = seed * 1103515245 + 12345;
            std::string word = Words[seed / 65536 % std::size(Words)];
            if (width + word.size() + 1 > 79) {
                break;
            }
            bool bright = seed / 65536 % 11 == 0;
            if (width > 4) {
                text += ' ';
            }
            if (bright) {
                text += "\x1b[1m";
            }
            text += word;
            if (bright) {
                text += "\x1b[0;37m";
            }
            width += word.size() + 1;
        }
        lines += text + "\x1b[0m\r\n";
    }
    data.replace(start, end - start, lines);
    std::string directory = BenchDirectory() + "/plain-issue";
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/" + std::string(DataFileName), std::ios::binary) << data;
    return directory;
}

// less in the 256-colour terminal whatever the text's colours: its own output does not depend
// on them, and Debian has no terminfo entry for every name vesk knows. `options` start with
// -R.
PtyProgram StartLess(const std::string& file, const char* options = "-R")
{
    PtyProgram less = StartInPty({Settings.Less, options, file}, Environment(Modes[1]), "/tmp");
    ReadUntilQuiet(less, SettledMs, 5000);
    return less;
}

// The rows of text in `file`.
int TextRows(const std::string& file)
{
    std::ifstream text(file);
    return static_cast<int>(std::count(std::istreambuf_iterator<char>(text.rdbuf()),
                                       std::istreambuf_iterator<char>(), '\n'));
}

void OpenSection(PtyProgram& vesk, const Section& section)
{
    for (int step = 0; step < MenuSteps(section); ++step) {
        CostOf(vesk, DownKey);
    }
    SendBytes(vesk, EnterKey);
    ReadUntilSettled(vesk, SettledMs, 10000);
}

double Ratio(double a, double b)
{
    return b == 0 ? 0 : a / b;
}

// The bytes of each of `count` presses of `key`, on average.
double AverageBytes(PtyProgram& program, std::string_view key, int count)
{
    std::size_t total = 0;
    for (int press = 0; press < count; ++press) {
        total += CostOf(program, key, 20).Bytes;
    }
    return count > 0 ? static_cast<double>(total) / count : 0;
}

// A line and a page, each way, over the whole section: every Down from the top to the end and
// every Up back, every PgDn to the end and every PgUp back.
struct Scrolling {
    double Line = 0;  // Down and Up together
    double Page = 0;  // PgDn and PgUp together
    double Down = 0;
    double Up = 0;
};

Scrolling VeskScrolling(PtyProgram& vesk, const Section& section)
{
    int lines = section.ViewRows - 18;
    int pages = (lines + 17) / 18;
    Scrolling cost;
    cost.Down = AverageBytes(vesk, DownKey, lines);
    cost.Up = AverageBytes(vesk, "\x1b[A", lines);
    cost.Line = (cost.Down + cost.Up) / 2;
    cost.Page = (AverageBytes(vesk, PageDownKey, pages) + AverageBytes(vesk, PageUpKey, pages)) / 2;
    return cost;
}

Scrolling LessScrolling(PtyProgram& less, int text_rows)
{
    int lines = std::max(text_rows - 24, 1);
    int pages = (lines + 23) / 24;
    Scrolling cost;
    cost.Down = AverageBytes(less, "j", lines);
    cost.Up = AverageBytes(less, "k", lines);
    cost.Line = (cost.Down + cost.Up) / 2;
    cost.Page = (AverageBytes(less, " ", pages) + AverageBytes(less, "b", pages)) / 2;
    return cost;
}

// Lines and pages in vesk and in less on one issue's longest section, in each colour mode.
void WireScrolling(const std::string& issue, const char* name, const char* less_options)
{
    const Section& section = LongestSection();
    std::printf("\n%s: every line and page of section \"%s\" each way; %s on its rendered "
                "text\n",
                name, std::string(section.Marker).c_str(), less_options);
    std::printf("  %-10s %20s %20s %20s %20s\n", "", "line vesk/less", "page vesk/less", "Down, Up",
                "j, k");
    for (const ColourMode& mode : Modes) {
        PtyProgram vesk = StartVeskInMenu(mode, issue);
        OpenSection(vesk, section);
        Scrolling mine = VeskScrolling(vesk, section);
        StopProgram(vesk);
        std::string file = WriteSectionFile(mode, issue);
        PtyProgram less = StartLess(file, less_options);
        Scrolling theirs = LessScrolling(less, TextRows(file));
        SendBytes(less, "q");
        StopProgram(less);
        std::printf("  %-10s %6.1f/%6.1f %5.2f %6.0f/%6.0f %5.2f %9.1f, %8.1f %9.1f, %8.1f\n",
                    mode.Name, mine.Line, theirs.Line, Ratio(mine.Line, theirs.Line), mine.Page,
                    theirs.Page, Ratio(mine.Page, theirs.Page), mine.Down, mine.Up, theirs.Down,
                    theirs.Up);
    }
}

int Wire()
{
    const Section& section = LongestSection();
    std::printf("bytes on the wire, section \"%s\" (%d rows), every byte vesk writes (cursor "
                "position requests included); less -R on its rendered text\n",
                std::string(section.Marker).c_str(), section.ViewRows);
    for (const ColourMode& mode : Modes) {
        PtyProgram vesk = StartVeskInMenu(mode, Settings.Issue, true);
        std::vector<std::size_t> sizes = FrameSizes(vesk);
        std::vector<std::size_t> slide(sizes.begin() + std::min<std::size_t>(1, sizes.size()),
                                       sizes.end());
        std::sort(slide.begin(), slide.end());
        std::size_t slide_median = slide.empty() ? 0 : slide[slide.size() / 2];
        std::size_t slide_largest = slide.empty() ? 0 : slide.back();
        FrameCost menu_repaint = RepaintCost(vesk);
        OpenSection(vesk, section);
        FrameCost view_repaint = RepaintCost(vesk);
        FrameCost line = CostOf(vesk, DownKey);
        FrameCost page = CostOf(vesk, PageDownKey);
        FrameCost end = CostOf(vesk, EndKey);
        FrameCost home = CostOf(vesk, HomeKey);
        FrameCost up = CostOf(vesk, DownKey);  // back from the top: the gauge changes too
        std::size_t gauge = BytesOnRows(up.Frame, 2, 3);
        StopProgram(vesk);

        std::string file = WriteSectionFile(mode);
        PtyProgram less = StartLess(file);
        std::size_t less_first = less.Output.size();
        std::size_t less_line = CostOf(less, "j").Bytes;
        std::size_t less_page = CostOf(less, " ").Bytes;
        SendBytes(less, "q");
        StopProgram(less);

        std::size_t largest = std::max({slide_largest, line.Bytes, page.Bytes, end.Bytes,
                                        home.Bytes, up.Bytes, sizes.empty() ? 0 : sizes[0]});
        std::size_t repaint = std::max(menu_repaint.Bytes, view_repaint.Bytes);
        std::printf("\n%s\n", mode.Name);
        std::printf("  menu first frame %6zu   slide-in frames %zu: median %zu, largest %zu\n",
                    sizes.empty() ? 0 : sizes[0], slide.size(), slide_median, slide_largest);
        std::printf("  full repaint     menu %zu, view %zu\n", menu_repaint.Bytes,
                    view_repaint.Bytes);
        std::printf("  first Down       %6zu   less %6zu   vesk/less %.2f\n", line.Bytes, less_line,
                    Ratio(line.Bytes, less_line));
        std::printf("  first PgDn       %6zu   less %6zu   vesk/less %.2f\n", page.Bytes, less_page,
                    Ratio(page.Bytes, less_page));
        std::printf("  End %zu, Home %zu, gauge %zu (of a %zu-byte Down)\n", end.Bytes, home.Bytes,
                    gauge, up.Bytes);
        std::printf("  less first screen %zu\n", less_first);
        std::printf("  largest frame %zu, full repaint %zu: %s\n", largest, repaint,
                    largest <= repaint ? "no frame costs more" : "a frame costs more");
    }
    WireScrolling(Settings.Issue, "the sample issue", "-R");
    WireScrolling(WritePlainIssue(), "numbered lines of prose", "-RM");
    return 0;
}

struct Spread {
    double Median = 0;
    double Percentile99 = 0;
    std::size_t Count = 0;
};

Spread SpreadOf(std::vector<double> times)
{
    Spread spread;
    if (times.empty()) {
        return spread;
    }
    std::sort(times.begin(), times.end());
    spread.Count = times.size();
    spread.Median = times[times.size() / 2];
    spread.Percentile99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    return spread;
}

// less's time for `keys`: from sending to the last byte before it is quiet again.
double LessMs(PtyProgram& less, std::string_view keys)
{
    FrameCost cost = CostOf(less, keys, 20);
    return cost.Bytes == 0 ? -1 : cost.Ms;
}

void PrintSpread(const char* what, const Spread& vesk, const Spread& less)
{
    std::printf("  %-6s vesk median %6.3f ms  p99 %6.3f ms (%zu)   less median %6.3f ms  p99 "
                "%6.3f ms (%zu)   vesk/less %.2f\n",
                what, vesk.Median, vesk.Percentile99, vesk.Count, less.Median, less.Percentile99,
                less.Count, less.Median > 0 ? vesk.Median / less.Median : 0);
}

// Where a scroll stands: vesk's top row (1..ViewRows - 18) or less's first line shown.
struct ScrollPosition {
    int Top = 0;
    int Last = 0;  // the last position
    int Step = 0;  // rows a page moves
};

// Back to the top; Home where vesk is at the top already changes nothing and sends no frame.
void VeskHome(PtyProgram& vesk, ScrollPosition& at)
{
    if (at.Top != 1) {
        CostOf(vesk, HomeKey, 20);
        at.Top = 1;
    }
}

// One Down or PgDn in vesk, back Home first when it cannot move; its time in ms, to the last
// byte before `quiet_ms` of quiet.
double VeskStep(PtyProgram& vesk, ScrollPosition& at, bool page, int quiet_ms = 20)
{
    int step = page ? at.Step : 1;
    if (at.Top + step > at.Last) {
        VeskHome(vesk, at);
    }
    at.Top += step;
    return CostOf(vesk, page ? PageDownKey : DownKey, quiet_ms).Ms;
}

// One j or space in less, back to the top first when it cannot move; its time in ms.
double LessStep(PtyProgram& less, ScrollPosition& at, bool page)
{
    int step = page ? at.Step : 1;
    if (at.Top + step > at.Last) {
        LessMs(less, "g");
        at.Top = 0;
    }
    at.Top += step;
    return LessMs(less, page ? " " : "j");
}

// Whether the keys of `--moves` take lines (Down, j) or pages (PgDn, space).
bool MovesInclude(bool page)
{
    return Settings.Moves == "both" || Settings.Moves == (page ? "page" : "line");
}

// `Settings.Keys` Down and as many PgDn (or one of the two, `--moves`) in the longest section
// and nothing else, for a count of what the terminal host spends on a key: run twice under
// callgrind with two key counts.
int Keys()
{
    PtyProgram vesk = StartVeskInMenu(Modes[1]);
    OpenSection(vesk, LongestSection());
    ScrollPosition at{1, LongestSection().ViewRows - 18, 18};
    for (bool page : {false, true}) {
        if (!MovesInclude(page)) {
            continue;
        }
        VeskHome(vesk, at);
        for (int key = 0; key < Settings.Keys; ++key) {
            // Slow under callgrind: each key waits for all its frame's output has caused,
            // and no longer, for the blink's frames (every 229 ms) are no key's.
            VeskStep(vesk, at, page, 30);
        }
    }
    StopProgram(vesk);
    return 0;
}

// The same keys in less on that section's rendered text (`j` and space, back to the top with
// `g` where it cannot move), for the count of less's instructions beside the host's.
int LessKeys()
{
    std::string file = WriteSectionFile(Modes[1]);
    PtyProgram less = StartLess(file);
    ScrollPosition at{0, std::max(TextRows(file) - 24, 1), 24};
    for (bool page : {false, true}) {
        if (!MovesInclude(page)) {
            continue;
        }
        LessMs(less, "g");
        at.Top = 0;
        for (int key = 0; key < Settings.Keys; ++key) {
            LessStep(less, at, page);
        }
    }
    SendBytes(less, "q");
    StopProgram(less);
    return 0;
}

// The reading that reading-memory makes on the headless host, on the terminal host: each
// section opened, every Down to its end, PgUp back to its top, Escape; then Escape out.
int Reading()
{
    PtyProgram vesk = StartVeskInMenu(Modes[2]);
    for (std::size_t section = 0; section < SectionTable.size(); ++section) {
        if (section > 0) {
            CostOf(vesk, DownKey, 30);
        }
        SendBytes(vesk, EnterKey);
        ReadUntilSettled(vesk, SettledMs, 20000);
        int last_top = SectionTable[section].ViewRows - 18;
        for (int top = 1; top < last_top; ++top) {
            CostOf(vesk, DownKey, 30);
        }
        for (int top = last_top; top > 1; top -= 18) {
            CostOf(vesk, PageUpKey, 30);
        }
        SendBytes(vesk, EscapeKey);
        ReadUntilSettled(vesk, SettledMs, 20000);
    }
    SendBytes(vesk, EscapeKey);
    ReadUntilQuiet(vesk, SettledMs, 20000);
    int status = StopProgram(vesk);
    bool left = WIFEXITED(status) && WEXITSTATUS(status) == 205;
    std::printf("reading of %zu sections %s\n", SectionTable.size(),
                left ? "ended with Escape" : "did not end with Escape");
    return left ? 0 : 1;
}

int Latency()
{
    const ColourMode& mode = Modes[1];
    const Section& section = LongestSection();
    std::printf("latency in %s mode, section \"%s\"; %d keys of each kind, vesk's and less's "
                "taking turns\n",
                mode.Name, std::string(section.Marker).c_str(), Settings.Keys);

    PtyProgram vesk = StartVeskInMenu(mode);
    OpenSection(vesk, section);
    std::string file = WriteSectionFile(mode);
    PtyProgram less = StartLess(file);
    int text_rows =
        static_cast<int>(std::count(std::istreambuf_iterator<char>(std::ifstream(file).rdbuf()),
                                    std::istreambuf_iterator<char>(), '\n'));
    ScrollPosition vesk_at{1, section.ViewRows - 18, 18};
    ScrollPosition less_at{0, std::max(text_rows - 24, 1), 24};
    for (bool page : {false, true}) {
        VeskHome(vesk, vesk_at);
        LessMs(less, "g");
        less_at.Top = 0;
        std::vector<double> vesk_times;
        std::vector<double> less_times;
        for (int key = 0; key < Settings.Keys; ++key) {
            vesk_times.push_back(VeskStep(vesk, vesk_at, page));
            double less_ms = LessStep(less, less_at, page);
            if (less_ms >= 0) {
                less_times.push_back(less_ms);
            }
        }
        PrintSpread(page ? "PgDn" : "Down", SpreadOf(vesk_times), SpreadOf(less_times));
    }
    StopProgram(vesk);
    SendBytes(less, "q");
    StopProgram(less);

    // Start-up: from the fork to the end of vesk's first frame, and to the last byte of
    // less's first screen.
    std::vector<double> vesk_start;
    std::vector<double> vesk_first_byte;
    std::vector<double> less_start;
    std::vector<double> less_first_byte;
    for (int run = 0; run < 20; ++run) {
        PtyProgram started = StartVesk(mode);
        if (ReadUntilCount(started, FrameEnd, 0, 1, 5000)) {
            std::size_t end = started.Output.find(FrameEnd) + FrameEnd.size();
            vesk_start.push_back(
                static_cast<double>(ArrivalNs(started, end - 1) - started.StartNs) / 1e6);
            vesk_first_byte.push_back(
                static_cast<double>(started.Arrivals.front().TimeNs - started.StartNs) / 1e6);
        }
        StopProgram(started);
        PtyProgram paged = StartInPty({Settings.Less, "-R", file}, Environment(Modes[1]), "/tmp");
        ReadUntilQuiet(paged, 50, 5000);
        if (!paged.Output.empty()) {
            less_start.push_back(static_cast<double>(paged.Arrivals.back().TimeNs - paged.StartNs) /
                                 1e6);
            less_first_byte.push_back(
                static_cast<double>(paged.Arrivals.front().TimeNs - paged.StartNs) / 1e6);
        }
        SendBytes(paged, "q");
        StopProgram(paged);
    }
    PrintSpread("start", SpreadOf(vesk_start), SpreadOf(less_start));
    std::printf("         (the first byte, median: vesk %.3f ms, the terminal set-up before its "
                "frame; less %.3f ms)\n",
                SpreadOf(vesk_first_byte).Median, SpreadOf(less_first_byte).Median);
    return 0;
}

// The slide-in's frames as they reach a reader reading in `chunk`-byte reads with `pause_ms`
// between them (0: as fast as it can).
void Pacing(std::size_t chunk, int pause_ms)
{
    const ColourMode& mode = Modes[2];
    PtyProgram vesk = StartVesk(mode);
    vesk.ReadChunk = chunk;
    vesk.ReadPauseMs = pause_ms;
    vesk.TrackWrites = true;
    ReadUntilCount(vesk, FrameEnd, 0, 1, 5000);
    // A terminal that falls behind may get nothing between the first frame and the last,
    // 26 frames later: quiet for longer than the slide-in is settled.
    ReadUntilQuiet(vesk, 600, 10000);
    std::vector<std::size_t> write_ends = vesk.WriteEnds;  // the way out is no frame
    std::size_t output_size = vesk.Output.size();
    StopProgram(vesk);
    // Each frame is one write and counts from its first byte: a slow reader gets the first
    // frame, a whole repaint, long after it began, and the later small ones soon after theirs.
    std::vector<std::size_t> starts;
    std::size_t first = vesk.Output.find(FrameStart);
    std::size_t from = 0;
    std::size_t last_end = 0;  // the end of the last frame
    for (std::size_t end : write_ends) {
        if (end > output_size) {
            break;
        }
        if (end > first) {
            starts.push_back(from);
            last_end = end;
        }
        from = end;
    }
    if (starts.size() < 2) {
        std::printf("  %zu frames only\n", starts.size());
        return;
    }
    // The first frame is the slide-in's first (k = 25), the last the highlight drawn at the
    // key wait right after its last (k = 0), 25 frame periods later. Frames that change
    // nothing are not sent, and a slow reader costs frames (the last one then shows the end
    // of the slide and the highlight together), so only the span to the last counts.
    std::vector<long long> times;
    for (std::size_t start : starts) {
        times.push_back(ArrivalNs(vesk, start));
    }
    double span_ms = static_cast<double>(times.back() - times[0]) / 1e6;
    double total_ms = span_ms * 26 / 25;
    double complete_ms = static_cast<double>(ArrivalNs(vesk, last_end - 1) - times[0]) / 1e6;
    constexpr double Expected = 26000.0 / 70;
    std::string reader =
        chunk ? "reader at " + std::to_string(chunk * 1000 / pause_ms / 1024) + " KB/s"
              : std::string("fast reader");
    std::printf("  %-17s %2zu of 27 frames sent; 26 frames take %.1f ms (%+.1f%% of %.1f); "
                "last one whole at %.1f ms; %zu bytes\n",
                reader.c_str(), times.size(), total_ms, (total_ms / Expected - 1) * 100, Expected,
                complete_ms, output_size);
}

int PacingBoth()
{
    std::printf("slide-in pacing, 24-bit mode (the largest frames)\n");
    Pacing(0, 0);
    // About 50 KB/s, faster than the slide-in's output, and about 10 KB/s, slower.
    Pacing(512, 10);
    Pacing(100, 10);
    return 0;
}

struct ProcessFigures {
    long long CpuTicks = 0;  // user and system
    long long AnonymousKb = 0;
    long long ResidentKb = 0;
    long long ProportionalKb = 0;
    long long PageTableKb = 0;
    char State = '?';
    std::string Waiting;  // the kernel function it sleeps in
};

ProcessFigures FiguresOf(pid_t pid)
{
    ProcessFigures figures;
    std::string base = "/proc/" + std::to_string(pid);
    std::ifstream stat(base + "/stat");
    std::string text{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    std::size_t close = text.rfind(')');
    if (close != std::string::npos && close + 2 < text.size()) {
        figures.State = text[close + 2];
        std::vector<std::string> fields;
        std::size_t at = close + 2;
        while (at < text.size()) {
            std::size_t space = text.find(' ', at);
            space = space == std::string::npos ? text.size() : space;
            fields.push_back(text.substr(at, space - at));
            at = space + 1;
        }
        // Fields from the state on: utime and stime are the 12th and 13th.
        if (fields.size() > 12) {
            figures.CpuTicks = std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str());
        }
    }
    auto field_kb = [](const std::string& path, const char* name) {
        std::ifstream file(path);
        std::string line;
        while (std::getline(file, line)) {
            if (line.rfind(name, 0) == 0) {
                return std::atoll(line.c_str() + std::strlen(name));
            }
        }
        return 0LL;
    };
    std::ifstream wchan(base + "/wchan");
    std::getline(wchan, figures.Waiting);
    figures.AnonymousKb = field_kb(base + "/status", "RssAnon:");
    figures.ResidentKb = field_kb(base + "/status", "VmRSS:");
    figures.ProportionalKb = field_kb(base + "/smaps_rollup", "Pss:");
    figures.PageTableKb = field_kb(base + "/status", "VmPTE:");
    return figures;
}

int Idle()
{
    const ColourMode& mode = Modes[1];
    const Section& section = LongestSection();
    std::printf("%d readers in %s mode, half in the menu, half in section \"%s\"\n",
                Settings.Readers, mode.Name, std::string(section.Marker).c_str());
    // All start at once; then each in turn is waited for and, every other one, given the
    // section. Whoever waits meanwhile keeps its output in its terminal.
    std::vector<PtyProgram> readers;
    readers.reserve(static_cast<std::size_t>(Settings.Readers));
    for (int i = 0; i < Settings.Readers; ++i) {
        readers.push_back(StartVesk(mode));
    }
    for (std::size_t i = 0; i < readers.size(); ++i) {
        ReadUntilCount(readers[i], FrameEnd, 0, 1, 10000);
        ReadUntilQuiet(readers[i], SettledMs, 10000);
        if (i % 2 == 1) {
            OpenSection(readers[i], section);
        }
    }
    // Everyone settled: now 10 s of nothing.
    std::vector<ProcessFigures> before;
    std::vector<std::size_t> output_before;
    for (PtyProgram& reader : readers) {
        ReadUntilQuiet(reader, 1, 100);
        before.push_back(FiguresOf(reader.Pid));
        output_before.push_back(reader.Output.size());
    }
    long long until = MonotonicNs() + 10'000'000'000LL;
    while (MonotonicNs() < until) {
        for (PtyProgram& reader : readers) {
            ReadOutput(reader, 0);
        }
        poll(nullptr, 0, 50);
    }
    long long ticks = 0;
    long long bytes = 0;
    long long anonymous = 0;
    long long proportional = 0;
    long long page_tables = 0;
    long long largest_anonymous = 0;
    std::map<std::string, int> states;
    int alive = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        ProcessFigures after = FiguresOf(readers[i].Pid);
        alive += after.State != '?' && after.State != 'Z';
        ++states[std::string(1, after.State) + " in " + after.Waiting];
        ticks += after.CpuTicks - before[i].CpuTicks;
        bytes += static_cast<long long>(readers[i].Output.size() - output_before[i]);
        anonymous += after.AnonymousKb;
        proportional += after.ProportionalKb;
        page_tables += after.PageTableKb;
        largest_anonymous = std::max(largest_anonymous, after.AnonymousKb);
    }
    for (PtyProgram& reader : readers) {
        StopProgram(reader);
    }
    long long hz = sysconf(_SC_CLK_TCK);
    double readers_count = static_cast<double>(readers.size());
    std::printf("  alive %d; states:", alive);
    for (const auto& [state, count] : states) {
        std::printf(" %s: %d", state.c_str(), count);
    }
    std::printf("\n  CPU over 10 s: %lld ticks of 1/%lld s in all (%.4f%% of one core); %lld "
                "bytes written\n",
                ticks, hz, 100.0 * static_cast<double>(ticks) / static_cast<double>(hz) / 10.0,
                bytes);
    std::printf("  anonymous RSS: %.0f KB each on average, %lld KB the largest, %.1f MB in all\n",
                static_cast<double>(anonymous) / readers_count, largest_anonymous,
                static_cast<double>(anonymous) / 1024.0);
    std::printf("  PSS (anonymous and a share of the program and libraries): %.0f KB each, "
                "%.1f MB in all\n",
                static_cast<double>(proportional) / readers_count,
                static_cast<double>(proportional) / 1024.0);
    // Of the kernel's part, the page tables are counted; the kernel stack is 16 KB a process
    // on x86-64; the terminal's buffers and the process's own structures are left out.
    constexpr double KernelStackKb = 16;
    double each_kb =
        (static_cast<double>(proportional + page_tables)) / readers_count + KernelStackKb;
    std::printf("  page tables %.0f KB each; with PSS and a 16 KB kernel stack, %.0f KB a reader\n",
                static_cast<double>(page_tables) / readers_count, each_kb);
    std::printf("  a 24 GB host holds about %.0f readers\n", 24.0 * 1024 * 1024 / each_kb);
    return 0;
}

void Usage()
{
    std::fprintf(
        stderr,
        "usage: vesk-pty-bench wire|latency|pacing|idle|keys|less-keys|reading [--vesk PATH] "
        "[--issue DIR] [--less PATH] [--readers N] [--keys N] [--moves line|page|both]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        Usage();
    }
    std::string command = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--vesk") {
            Settings.Vesk = value;
        } else if (option == "--issue") {
            Settings.Issue = value;
        } else if (option == "--less") {
            Settings.Less = value;
        } else if (option == "--readers") {
            Settings.Readers = std::atoi(value.c_str());
        } else if (option == "--keys") {
            Settings.Keys = std::atoi(value.c_str());
        } else if (option == "--moves" && (value == "line" || value == "page" || value == "both")) {
            Settings.Moves = value;
        } else {
            Usage();
        }
    }
    if (argc % 2 != 0) {
        Usage();
    }
    for (const std::string& program : {Settings.Vesk, Settings.Less}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "vesk-pty-bench: %s is not there to run\n", program.c_str());
            return 1;
        }
    }
    if (access((Settings.Issue + "/" + std::string(DataFileName)).c_str(), R_OK) != 0) {
        std::fprintf(stderr, "vesk-pty-bench: no %s in %s\n", std::string(DataFileName).c_str(),
                     Settings.Issue.c_str());
        return 1;
    }
    if (command == "wire") {
        return Wire();
    }
    if (command == "latency") {
        return Latency();
    }
    if (command == "pacing") {
        return PacingBoth();
    }
    if (command == "idle") {
        return Idle();
    }
    if (command == "keys") {
        return Keys();
    }
    if (command == "less-keys") {
        return LessKeys();
    }
    if (command == "reading") {
        return Reading();
    }
    Usage();
}
