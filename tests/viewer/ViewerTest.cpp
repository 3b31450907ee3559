#include "viewer/Viewer.h"

#include "Fixture.h"
#include "console/Pictures.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "core/Startup.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A data file with every section; section `id`'s lines are made by `line` (numbered from 1),
// every other section holds "line N" lines, as many as its LineCount.
std::string DataFileWith(int id, const std::function<std::string(int)>& line)
{
    std::string text = "vesk 07/94\r\n";
    for (int section = FirstSectionId; section <= LastSectionId; ++section) {
        text += std::string(FindSection(section)->Marker) + "\r\n";
        for (int n = 1; n <= FindSection(section)->LineCount; ++n) {
            text += (section == id ? line(n) : "line " + std::to_string(n)) + "\r\n";
        }
    }
    return text;
}

std::string NumberedLine(int n)
{
    return "line " + std::to_string(n);
}

// Row `row` (1-based) as text, without its trailing blanks.
std::string RowText(const std::uint8_t* cells, int row)
{
    std::string text;
    for (int column = 0; column < ScreenColumns; ++column) {
        text += static_cast<char>(cells[(row - 1) * RowBytes + column * 2]);
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

std::string PageBufferRow(int row)
{
    return RowText(State.PageBuffer.get() + row * RowBytes, 1);
}

// Cells `first` to `last` of `row` as text, and their attributes.
std::string CellText(const ScreenCells& cells, int row, int first, int last)
{
    return RowText(cells.data(), row).append(80, ' ').substr(first - 1, last - first + 1);
}

bool AllAttributes(const ScreenCells& cells, int row, int first, int last, std::uint8_t attribute)
{
    for (int column = first; column <= last; ++column) {
        if (cells[(row - 1) * RowBytes + (column - 1) * 2 + 1] != attribute) {
            return false;
        }
    }
    return true;
}

// The scroll position a window shows, read off its first row when every line is "line N":
// screen row 6 shows line TopRow + 1.
int TopRowShown(const ScreenCells& cells)
{
    std::string first = RowText(cells.data(), 6);
    return first.starts_with("line ") ? std::stoi(first.substr(5)) - 1 : -1;
}

// The menu picture with the label of `lit_row` in 7Fh and every other label in 70h.
ScreenCells MenuWithLabelLit(int lit_row)
{
    ScreenCells cells{};
    std::memcpy(cells.data(), PictureCells(MenuScreen), ScreenBytes);
    for (int row = FirstSectionId; row <= LastSectionId; ++row) {
        std::string_view label = FindSection(row)->Label;
        for (std::size_t i = 0; i < label.size(); ++i) {
            std::size_t at = static_cast<std::size_t>((row - 1) * RowBytes + (9 - 1) * 2) + i * 2;
            cells[at] = static_cast<std::uint8_t>(label[i]);
            cells[at + 1] = row == lit_row ? 0x7F : 0x70;
        }
    }
    return cells;
}

// Writes 'X' in 4Fh over `count` cells from (column, row), behind the program's back.
void Scribble(int column, int row, int count)
{
    for (int i = 0; i < count; ++i) {
        auto at = static_cast<std::size_t>((row - 1) * RowBytes + (column - 1 + i) * 2);
        Pc.TextScreen[at] = 'X';
        Pc.TextScreen[at + 1] = 0x4F;
    }
}

// Keys that open section `id` from the menu with `open`.
std::vector<std::uint16_t> OpenSection(int id, std::uint16_t open = EnterKey)
{
    std::vector<std::uint16_t> keys(static_cast<std::size_t>(id - FirstSectionId), DownKey);
    keys.push_back(open);
    return keys;
}

class ViewerTest : public DirectoryTest {
  protected:
    HeadlessResult Run(const std::vector<std::uint16_t>& keys)
    {
        Headless.Keys.assign(keys.begin(), keys.end());
        return RunHeadless(RunProgram);
    }
};

TEST_F(ViewerTest, ReadingContributorsAndComingBack)
{
    WriteFile("VESK-01.DAT", DataFileWith(12, NumberedLine));
    HeadlessResult result = Run({DownKey, DownKey, EnterKey, EndKey, HomeKey, EscapeKey});
    ASSERT_TRUE(result.KeysRanOut);
    std::vector<HeadlessFrame> waits = FramesOf(FrameReason::KeyWait);
    ASSERT_EQ(waits.size(), 7u);

    // The view: the frame's header, the gauge at 105 %, row 5 blank, PageBuffer rows 6 to 25.
    const ScreenCells& view = waits[3].Cells;
    ScreenCells header{};
    std::memcpy(header.data(), PictureCells(ViewerFrame), 4 * RowBytes);
    for (int row = 1; row <= 4; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            bool gauge = (row == 2 && column >= 64 && column <= 68) ||
                         (row == 3 && column >= 53 && column <= 67);
            int at = (row - 1) * RowBytes + (column - 1) * 2;
            if (!gauge) {
                EXPECT_TRUE(view[at] == header[at] && view[at + 1] == header[at + 1])
                    << "header cell " << column << "," << row;
            }
        }
    }
    EXPECT_EQ(CellText(view, 2, 64, 68), " 105%");
    EXPECT_TRUE(AllAttributes(view, 2, 64, 68, 0x7F));
    EXPECT_EQ(CellText(view, 3, 53, 67), std::string(15, '\xDB'));
    EXPECT_TRUE(AllAttributes(view, 3, 53, 67, 0x0E));
    EXPECT_EQ(RowText(view.data(), 5), "");
    // Row 5 as the mode set left it; in the window the text in the driver's 07h, the blanks
    // around it as the screen was cleared for the drawing: the lit label's white (0Fh), its
    // background set to black.
    EXPECT_TRUE(AllAttributes(view, 5, 1, ScreenColumns, StandardAttribute));
    for (int row = 6; row <= 25; ++row) {
        const int length = static_cast<int>(RowText(view.data(), row).size());
        EXPECT_TRUE(AllAttributes(view, row, 1, length, StandardAttribute)) << row;
        EXPECT_TRUE(AllAttributes(view, row, length + 1, ScreenColumns, 0x0F)) << row;
    }
    for (int row = 6; row <= 25; ++row) {
        int line = row - 4;  // TopRow 1 shows lines 2 onward; the section has 14
        EXPECT_EQ(RowText(view.data(), row), line <= 14 ? NumberedLine(line) : "") << row;
    }
    EXPECT_EQ(waits[3].Palette, StandardPalette());
    EXPECT_FALSE(waits[3].CursorShown);

    // End goes to TopRow 0, where line 1 shows, at 100 % (with no "%" left over from 105 %);
    // Home comes back to 1.
    EXPECT_EQ(TopRowShown(waits[4].Cells), 0);
    EXPECT_EQ(CellText(waits[4].Cells, 2, 64, 68), "100% ");
    EXPECT_TRUE(AllAttributes(waits[4].Cells, 2, 64, 68, 0x7F));
    EXPECT_EQ(TopRowShown(waits[5].Cells), 1);
    EXPECT_EQ(CellText(waits[5].Cells, 2, 64, 68), " 105%");

    // Escape: the menu at once, with the same row lit, and the buffers gone.
    EXPECT_EQ(FramesOf(FrameReason::Retrace).size(), 26u + 1u + 1u)
        << "slide-in, the black palette's load, the colour reset; no second slide-in";
    // The colour reset is written on a screen cleared in black, not in the gauge's grey.
    const std::vector<HeadlessFrame> retraces = FramesOf(FrameReason::Retrace);
    const ScreenCells& cleared = retraces.back().Cells;
    for (int row = 1; row <= ScreenRows; ++row) {
        EXPECT_EQ(RowText(cleared.data(), row), "") << row;
        EXPECT_TRUE(AllAttributes(cleared, row, 1, ScreenColumns, 0x0F)) << row;
    }
    EXPECT_EQ(CellText(waits[6].Cells, 12, 9, 24), "    Contributors");
    EXPECT_TRUE(AllAttributes(waits[6].Cells, 12, 9, 24, 0x7F));
    EXPECT_TRUE(AllAttributes(waits[6].Cells, 10, 9, 27, 0x70));
    EXPECT_EQ(waits[6].Cells, MenuWithLabelLit(12));
    EXPECT_TRUE(State.SkipSlideIn);
    EXPECT_EQ(State.PageBuffer, nullptr);
    EXPECT_EQ(State.LineStore, nullptr);
    EXPECT_EQ(State.ConsoleStream.Mode, FileMode::Closed);

    QueueKeys({EscapeKey});
    VeskTest::SetUp();
    EXPECT_EQ(Run({DownKey, DownKey, EnterKey, EscapeKey, EscapeKey}).ExitCode, 205);
}

TEST_F(ViewerTest, GaugeAtTheFirstPositionOfEverySection)
{
    struct Case {
        int Id;
        const char* Percent;  // row 2, columns 64 to 68: 100 starts on 64, others leave a blank
        int Bar;              // half cells on the track
    };
    const Case cases[] = {
        {10, " 19% ",  4},
        {11, " 26% ",  6},
        {12, " 105%", 30},
        {13, " 48% ", 14},
        {14, " 57% ", 17},
        {15, "100% ", 30},
        {16, " 47% ", 13},
        {17, "100% ", 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Id);
        VeskTest::SetUp();
        WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
        ASSERT_TRUE(Run(OpenSection(c.Id)).KeysRanOut);
        EXPECT_EQ(CellText(Pc.TextScreen, 2, 64, 68), c.Percent);
        std::string bar =
            std::string(static_cast<std::size_t>(c.Bar / 2), '\xDB') + (c.Bar % 2 ? "\xDD" : "");
        EXPECT_EQ(CellText(Pc.TextScreen, 3, 53, 67), bar.append(15 - bar.size(), ' '));
        EXPECT_TRUE(AllAttributes(Pc.TextScreen, 3, 53, 67, 0x0E));
    }
}

TEST_F(ViewerTest, ScrollKeysMoveTheWindow)
{
    const std::uint16_t up = UpKey, down = DownKey, page_up = PageUpKey, page_down = PageDownKey;
    auto times = [](int count, std::uint16_t key) {
        return std::vector<std::uint16_t>(static_cast<std::size_t>(count), key);
    };
    auto then = [](std::vector<std::uint16_t> keys, const std::vector<std::uint16_t>& more) {
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    struct Case {
        const char* What;
        int Id;
        std::vector<std::uint16_t> Keys;
        int TopRow;
    };
    const std::uint16_t end = EndKey, home = HomeKey;
    const std::uint16_t q = Key('Q'), p = Key('P'), o = Key('O'), g = Key('G'), i = Key('I'),
                        h = Key('H');
    // clang-format off
    const Case cases[] = {
        {"at the start",                10, {},                                            1},
        {"Up at 1",                     10, {up},                                          1},
        {"PgUp at 1",                   10, {page_up},                                     1},
        {"Down, Down, Up",              10, {down, down, up},                              2},
        {"PgDn once",                   10, {page_down},                                  19},
        {"PgDn four times",             10, times(4, page_down),                          73},
        {"PgDn from 73 to the end",     10, times(5, page_down),                          82},
        {"PgDn at the end",             10, times(6, page_down),                          82},
        {"Down at the end",             10, {end, down},                                  82},
        {"PgDn from 63: 19 rows",       10, then(then({end}, times(19, up)), {page_down}), 82},
        {"PgDn from 62: 18 rows",       10, then(then({end}, times(20, up)), {page_down}), 80},
        {"PgUp from 20",                10, then(times(19, down), {page_up}),              2},
        {"PgUp from 19",                10, then(times(18, down), {page_up}),              1},
        {"PgUp from 5",                 10, then(times(4, down), {page_up}),               1},
        {"PgUp from 40",                10, then(times(39, down), {page_up}),             22},
        {"End, Home",                   10, {end, home},                                   1},
        // Each capital letter acts as the key whose scan code is its character code.
        {"letters as keys: Q",          10, {q},                                          19},
        {"letters as keys: Q P",        10, {q, p},                                       20},
        {"letters as keys: Q P O",      10, {q, p, o},                                    82},
        {"letters as keys: Q P O G",    10, {q, p, o, g},                                  1},
        {"letters as keys: Q P I",      10, {q, p, i},                                     2},
        {"letters as keys: Q I",        10, {q, i},                                        1},
        {"letters as keys: Q H",        10, {q, h},                                   19 - 1},
        {"other keys",                  10, {Key('q'), Key('p'), LeftKey, Key(3)},         1},
        {"39 rows, PgDn from 2",        13, {down, page_down},                            21},
        {"18 rows: End to 0",           12, {end},                                         0},
        {"18 rows: nothing else moves", 12, {down, page_down, end, up, page_up},           0},
        {"19 rows cannot scroll",       15, {down, page_down, end},                        1},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VeskTest::SetUp();
        WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
        ASSERT_TRUE(Run(then(OpenSection(c.Id), c.Keys)).KeysRanOut);
        EXPECT_EQ(TopRowShown(Pc.TextScreen), c.TopRow);
    }
}

// Home and End draw the window and the gauge again even where they do not move: what was
// scribbled over them just before the key is gone after it.
TEST_F(ViewerTest, HomeAndEndRedrawInPlace)
{
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    Headless.BeforeKey = [] {
        if (!Headless.Keys.empty() &&
            (Headless.Keys.front() == HomeKey || Headless.Keys.front() == EndKey)) {
            for (int row = 6; row <= 25; ++row) {
                Scribble(1, row, ScreenColumns);
            }
            Scribble(64, 2, 5);
            Scribble(53, 3, 15);
        }
    };
    // A 19-row section, which cannot scroll: Home and End both stay at 1.
    std::vector<std::uint16_t> keys = OpenSection(15);
    keys.insert(keys.end(), {HomeKey, EndKey});
    ASSERT_TRUE(Run(keys).KeysRanOut);
    std::vector<HeadlessFrame> waits = FramesOf(FrameReason::KeyWait);
    ASSERT_GE(waits.size(), 3u);
    const ScreenCells& before = waits[waits.size() - 3].Cells;
    ASSERT_EQ(TopRowShown(before), 1);
    EXPECT_EQ(waits[waits.size() - 2].Cells, before) << "after Home";
    EXPECT_EQ(waits[waits.size() - 1].Cells, before) << "after End";
}

// Capture of sections drawn in ways that move the cursor differently.
TEST_F(ViewerTest, PagesCaptureWhatTheDriverDrew)
{
    // Lines of one row each: page 1 holds lines 1 to 19 on rows 6 to 24, page 2 lines 20 to 43
    // on rows 1 to 24.
    WriteFile("VESK-01.DAT", DataFileWith(10, NumberedLine));
    ASSERT_TRUE(Run(OpenSection(10)).KeysRanOut);
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(PageBufferRow(row), "") << row;
    }
    for (int line = 1; line <= 139; ++line) {
        EXPECT_EQ(PageBufferRow(line + 4), NumberedLine(line)) << line;
    }

    // Line 19 fills a row and a quarter: on row 25 its line end scrolls the page up a row.
    VeskTest::SetUp();
    const std::string long_line = std::string(80, 'x') + "tail";
    WriteFile("VESK-01.DAT",
              DataFileWith(10, [&](int n) { return n == 19 ? long_line : NumberedLine(n); }));
    ASSERT_TRUE(Run(OpenSection(10)).KeysRanOut);
    EXPECT_EQ(PageBufferRow(3), "");
    EXPECT_EQ(PageBufferRow(4), NumberedLine(1));
    EXPECT_EQ(PageBufferRow(21), NumberedLine(18));
    EXPECT_EQ(PageBufferRow(22), std::string(80, 'x'));
    EXPECT_EQ(PageBufferRow(23), "tail");
    EXPECT_EQ(PageBufferRow(24), NumberedLine(20));

    // A clear-screen in line 5 clears the page under way and homes the cursor: the page ends
    // only when the output reaches row 25 again.
    VeskTest::SetUp();
    WriteFile("VESK-01.DAT", DataFileWith(10, [](int n) {
                  return n == 5 ? std::string("\x1b[2Jcleared") : NumberedLine(n);
              }));
    ASSERT_TRUE(Run(OpenSection(10)).KeysRanOut);
    EXPECT_EQ(PageBufferRow(0), "cleared");
    EXPECT_EQ(PageBufferRow(1), NumberedLine(6));
    EXPECT_EQ(PageBufferRow(23), NumberedLine(28));
    EXPECT_EQ(PageBufferRow(24), NumberedLine(29));
}

TEST_F(ViewerTest, OpenedWithQTheDrawingShowsLineByLine)
{
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    ASSERT_TRUE(Run(OpenSection(12, Key('q'))).KeysRanOut);
    std::vector<HeadlessFrame> frames = FramesOf(FrameReason::Retrace);
    // After the slide-in, one frame per line written: 19 on page 1, 24 on page 2.
    ASSERT_EQ(frames.size(), 26u + 43u);
    for (int line = 1; line <= 43; ++line) {
        SCOPED_TRACE(line);
        const HeadlessFrame& frame = frames[25 + static_cast<std::size_t>(line)];
        EXPECT_EQ(frame.Palette, StandardPalette());
        int row = line <= 19 ? line + 5 : line - 19;
        std::string expected = line <= 14 ? NumberedLine(line) : "";
        EXPECT_EQ(RowText(frame.Cells.data(), row), expected);
        EXPECT_EQ(RowText(frame.Cells.data(), row + 1), "");
        long long gap_ns = frame.TimeNs - frames[24 + static_cast<std::size_t>(line)].TimeNs;
        EXPECT_NEAR(gap_ns, 1'000'000'000 / 70, 1) << "one 70 Hz frame a line";
    }
    EXPECT_TRUE(Headless.PaletteLoads.size() == 2u) << "the mode sets only";

    // Alt+F10 arrives as 0 and 113, the code of q.
    VeskTest::SetUp();
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    ASSERT_TRUE(Run({DownKey, DownKey, Key(0, 113)}).KeysRanOut);
    EXPECT_EQ(FramesOf(FrameReason::Retrace).size(), 26u + 43u);
}

TEST_F(ViewerTest, OpenedWithEnterTheScreenStaysBlackUntilTheView)
{
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    ASSERT_TRUE(Run(OpenSection(12)).KeysRanOut);
    // The palette goes black in the retrace after the cleared screen, and comes back with
    // the mode set of the view: nothing is shown in between.
    ASSERT_EQ(FramesOf(FrameReason::Retrace).size(), 27u);
    EXPECT_EQ(RowText(FramesOf(FrameReason::Retrace)[26].Cells.data(), 10), "");
    ASSERT_EQ(Headless.PaletteLoads.size(), 3u);
    EXPECT_EQ(Headless.PaletteLoads[1], PaletteTable{});
    EXPECT_EQ(Headless.PaletteLoads[2], StandardPalette());
    EXPECT_EQ(FramesOf(FrameReason::KeyWait).back().Palette, StandardPalette());
}

TEST_F(ViewerTest, CtrlCWhileASectionIsDrawnEndsWith255)
{
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    std::vector<std::uint16_t> keys = OpenSection(12, Key('q'));
    keys.push_back(CtrlCKey);
    EXPECT_EQ(Run(keys).ExitCode, 255);
    EXPECT_TRUE(Headless.StandardOutput.empty());
}

// What the data file holds cannot take the viewer outside its buffers or keep it from ending.
TEST_F(ViewerTest, SectionsThatKeepTheCursorUpStillEnd)
{
    struct Case {
        const char* What;
        std::string Line;
    };
    // clang-format off
    const Case cases[] = {
        // Every line goes back up, so the line index runs past the 255 slots.
        {"cursor up in every line",     "\x1b[24Aup"},
        // A quoted string that never closes swallows all later output, line ends too.
        {"an open quoted string",       "\x1b[\"open"},
        {"huge parameters and queries", "\x1b[99999999;99999999H\x1b[6n\x1b]0;title\x07\x1bP"},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VeskTest::SetUp();
        WriteFile("VESK-01.DAT", DataFileWith(10, [&](int) { return c.Line; }));
        ASSERT_TRUE(Run(OpenSection(10, Key('q'))).KeysRanOut);
        // Still in the view: no answer to a query came in as keys that would have left it.
        EXPECT_EQ(CellText(Pc.TextScreen, 2, 64, 68), " 19% ");
    }
}

// A quoted string left open swallows the rest of its own section, as in DOS, but the view's
// end brings the driver back to text before its colour reset: the next section is drawn, and
// in the reset colours, not in the red the bad line set before its string.
TEST_F(ViewerTest, AnOpenQuotedStringSpoilsItsOwnSectionOnly)
{
    WriteFile("VESK-01.DAT", DataFileWith(10, [](int n) {
                  return n == 3 ? std::string("\x1b[1;31mred\x1b[\"open") : NumberedLine(n);
              }));
    std::vector<std::uint16_t> keys = OpenSection(10);
    keys.insert(keys.end(), {EscapeKey, DownKey, EnterKey});
    ASSERT_TRUE(Run(keys).KeysRanOut);
    std::vector<HeadlessFrame> waits = FramesOf(FrameReason::KeyWait);
    ASSERT_EQ(waits.size(), 5u);

    const ScreenCells& spoilt = waits[1].Cells;
    EXPECT_EQ(RowText(spoilt.data(), 6), NumberedLine(2));
    EXPECT_EQ(RowText(spoilt.data(), 7), "red");
    EXPECT_TRUE(AllAttributes(spoilt, 7, 1, 3, 0x0C));
    for (int row = 8; row <= 25; ++row) {
        EXPECT_EQ(RowText(spoilt.data(), row), "") << row;
    }

    const ScreenCells& next = waits[4].Cells;
    for (int row = 6; row <= 25; ++row) {
        EXPECT_EQ(RowText(next.data(), row), NumberedLine(row - 4)) << row;
    }
    EXPECT_TRUE(AllAttributes(next, 6, 1, 6, StandardAttribute));
}

TEST_F(ViewerTest, FileChangedSinceTheCheck)
{
    WriteFile("VESK-01.DAT", DataFileWith(0, NumberedLine));
    ASSERT_TRUE(Run({DownKey, DownKey}).KeysRanOut);
    ASSERT_EQ(State.MenuRow, 12);
    State.OpenKey = 13;

    // The marker is gone: the section shows empty.
    WriteFile("VESK-01.DAT", "***-[nfo\r\nline 1\r\n");
    QueueKeys({});
    ASSERT_TRUE(RunHeadless(ViewSection).KeysRanOut);
    for (int row = 6; row <= 25; ++row) {
        EXPECT_EQ(RowText(Pc.TextScreen.data(), row), "") << row;
    }

    // The file is gone: the open fails, as DOS reports it.
    State = ProgramState{};
    State.MenuRow = 12;
    State.OpenKey = 13;
    std::filesystem::remove("VESK-01.DAT");
    HeadlessResult result = RunHeadless(ViewSection);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(Headless.StandardOutput.substr(0, 21), "Runtime error 002 at ");
}

// ShowGauge with numbers the built-in table never gives.
TEST_F(ViewerTest, GaugeGuardsNumbersOutsideTheTable)
{
    struct Case {
        int TopRow;
        int ViewRows;
        const char* Percent;  // from column 64
        std::string Bar;
    };
    const std::string full = std::string(15, '\xDB');
    // clang-format off
    const Case cases[] = {
        {  1, 500, " 3%",  ""},            // below 9 %: no bar
        {  1,   0, " 0%",  ""},            // no rows at all
        { 82, 100, "100%", full},
        {  1,  60, " 31%", "\xDB\xDB\xDB\xDB"},
        // 1900 / 10 is 190, which as a signed 8-bit number is -66: no bar.
        {  1,  10, " -66%", ""},
        // (400 + 18) x 100 = 41800 wraps in 16 bits to -23736; / 500 is -47.
        {400, 500, " -47%", ""},
        // 29800 stays in 16 bits; 29800 / 300 = 99 fits in 8 bits and fills the track.
        {280, 300, " 99%", full},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ViewRows);
        VeskTest::SetUp();
        ShowGauge(static_cast<std::uint16_t>(c.TopRow), static_cast<std::uint16_t>(c.ViewRows));
        EXPECT_EQ(CellText(Pc.TextScreen, 2, 64, 64 + static_cast<int>(std::strlen(c.Percent)) - 1),
                  c.Percent);
        EXPECT_EQ(CellText(Pc.TextScreen, 3, 53, 67), c.Bar + std::string(15 - c.Bar.size(), ' '));
    }
}

}  // namespace
