#include "host/terminal/FrameDiff.h"

#include "host/terminal/Cp437.h"
#include "host/terminal/TerminalKind.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A small terminal that understands what the frame encoder sends (CUP, CHA, CUF, CUB, CR, SGR
// in 24-bit colour, DECSTBM, IND, RI, DL, IL, EL with the current background, DECTCEM, UTF-8
// glyphs; no autowrap), so that a test can look at
// the cells a frame leaves on it. Glyphs listed in `WideGlyphs` take two cells, as in a
// terminal that draws them as emoji.
class MiniTerminal {
  public:
    struct Cell {
        std::string Glyph = " ";
        Rgb Foreground{1, 1, 1};  // the terminal's own default colours
        Rgb Background{2, 2, 2};
    };

    MiniTerminal(int columns, int rows)
        : Columns(columns), Rows(rows), Cells(static_cast<std::size_t>(columns * rows)),
          Bottom(rows - 1)
    {}

    std::set<std::string> WideGlyphs;
    // Where the terminal clears cells in its own default colours rather than the current
    // ones: erased cells (GNU screen), rows a scroll brings in (kitty, GNU screen).
    bool EraseInDefault = false;
    bool ScrollInDefault = false;
    bool CursorVisible = true;
    int CursorRow = 0;
    int CursorColumn = 0;

    const Cell& At(int row, int column) const
    {
        return Cells[static_cast<std::size_t>(row * Columns + column)];
    }

    void Feed(const std::string& bytes)
    {
        std::size_t i = 0;
        while (i < bytes.size()) {
            if (bytes[i] == '\r') {
                CursorColumn = 0;
                ++i;
                continue;
            }
            if (bytes[i] != '\x1b') {
                std::size_t length = GlyphLength(static_cast<std::uint8_t>(bytes[i]));
                Put(bytes.substr(i, length));
                i += length;
                continue;
            }
            char kind = bytes[i + 1];
            if (kind == 'D' || kind == 'M') {
                kind == 'D' ? Index() : ReverseIndex();
                i += 2;
                continue;
            }
            ASSERT_EQ(kind, '[') << "unexpected escape at " << i;
            std::size_t end = i + 2;
            while (bytes[end] < 0x40 || bytes[end] > 0x7E) {
                ++end;
            }
            Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
            i = end + 1;
        }
    }

  private:
    int Columns;
    int Rows;
    std::vector<Cell> Cells;
    int Top = 0;
    int Bottom;
    Rgb Foreground{1, 1, 1};
    Rgb Background{2, 2, 2};

    Cell& CellAt(int row, int column)
    {
        return Cells[static_cast<std::size_t>(row * Columns + column)];
    }

    static std::size_t GlyphLength(std::uint8_t lead)
    {
        return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }

    void Put(const std::string& glyph)
    {
        int width = WideGlyphs.count(glyph) != 0 ? 2 : 1;
        for (int i = 0; i < width && CursorColumn < Columns; ++i) {
            CellAt(CursorRow, CursorColumn) = {i == 0 ? glyph : "", Foreground, Background};
            ++CursorColumn;
        }
        CursorColumn = std::min(CursorColumn, Columns - 1);  // no autowrap
    }

    // Moves rows `top`..`Bottom` up by `shift` (down when negative); the rows it brings in
    // are blank in the current background, or the default one.
    void ScrollRegion(int shift, int top)
    {
        std::vector<Cell> copy = Cells;
        for (int row = top; row <= Bottom; ++row) {
            int source = row + shift;
            for (int column = 0; column < Columns; ++column) {
                CellAt(row, column) =
                    source >= top && source <= Bottom
                        ? copy[static_cast<std::size_t>(source * Columns + column)]
                        : Cleared(ScrollInDefault);
            }
        }
    }

    Cell Cleared(bool in_default) const
    {
        return in_default ? Cell{} : Cell{" ", Foreground, Background};
    }

    void ScrollRegion(int shift)
    {
        ScrollRegion(shift, Top);
    }

    void Index()
    {
        CursorRow == Bottom ? ScrollRegion(1) : void(++CursorRow);
    }

    void ReverseIndex()
    {
        CursorRow == Top ? ScrollRegion(-1) : void(--CursorRow);
    }

    static std::vector<int> Numbers(const std::string& parameters)
    {
        std::vector<int> numbers;
        std::string current;
        for (char c : parameters + ";") {
            if (c == ';') {
                numbers.push_back(current.empty() ? 0 : std::stoi(current));
                current.clear();
            } else {
                current += c;
            }
        }
        return numbers;
    }

    void Control(const std::string& parameters, char final_byte)
    {
        if (!parameters.empty() && parameters[0] == '?') {
            if (parameters == "?25") {
                CursorVisible = final_byte == 'h';
            }
            return;
        }
        std::vector<int> n = Numbers(parameters);
        int count = std::max(n[0], 1);
        switch (final_byte) {
        case 'H':
            CursorRow = std::max(n[0], 1) - 1;
            CursorColumn = n.size() > 1 ? std::max(n[1], 1) - 1 : 0;
            break;
        case 'G': CursorColumn = count - 1; break;
        case 'C': CursorColumn = std::min(CursorColumn + count, Columns - 1); break;
        case 'D': CursorColumn = std::max(CursorColumn - count, 0); break;
        case 'M':  // DL, IL: within the region, from the cursor's row
        case 'L':
            ASSERT_TRUE(CursorRow >= Top && CursorRow <= Bottom) << "DL or IL outside the region";
            ScrollRegion(final_byte == 'M' ? count : -count, CursorRow);
            CursorColumn = 0;
            break;
        case 'K':
            ASSERT_EQ(n[0], 0) << "EL other than to the end of the line";
            for (int column = CursorColumn; column < Columns; ++column) {
                CellAt(CursorRow, column) = Cleared(EraseInDefault);
            }
            break;
        case 'r':
            Top = parameters.empty() ? 0 : n[0] - 1;
            Bottom = parameters.empty() ? Rows - 1 : n[1] - 1;
            CursorRow = 0;
            CursorColumn = 0;
            break;
        case 'q': break;  // DECSCUSR
        case 'm': Sgr(n); break;
        default: ADD_FAILURE() << "unexpected CSI " << parameters << final_byte;
        }
    }

    void Sgr(const std::vector<int>& n)
    {
        for (std::size_t i = 0; i < n.size(); ++i) {
            if (n[i] == 0) {
                Foreground = {1, 1, 1};
                Background = {2, 2, 2};
            } else if ((n[i] == 38 || n[i] == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                Rgb colour{static_cast<std::uint8_t>(n[i + 2]), static_cast<std::uint8_t>(n[i + 3]),
                           static_cast<std::uint8_t>(n[i + 4])};
                (n[i] == 38 ? Foreground : Background) = colour;
                i += 4;
            } else {
                ADD_FAILURE() << "unexpected SGR " << n[i];
            }
        }
    }
};

const TextColours& VgaColours()
{
    return StandardTextColours();
}

// A screen of text like a page of the newsletter: each row a line in its own colours.
ScreenCells TextPage(int first_line)
{
    ScreenCells cells{};
    for (int row = 0; row < ScreenRows; ++row) {
        int line = first_line + row;
        std::string text = "Line " + std::to_string(line) +
                           " of the page, with some text art \xdb\xb2\xb1\xb0 and more";
        for (int column = 0; column < ScreenColumns; ++column) {
            std::size_t at = static_cast<std::size_t>(row * RowBytes + column * 2);
            cells[at] = column < static_cast<int>(text.size())
                            ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(column)])
                            : ' ';
            cells[at + 1] = static_cast<std::uint8_t>(0x10 * (line % 7) + 8 + line % 8);
        }
    }
    return cells;
}

ShownFrame FrameOf(const ScreenCells& cells)
{
    ShownFrame frame;
    BuildShownFrame(frame, cells, VgaColours(), false);
    return frame;
}

class FrameDiffTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        Encoder.BackColourErase = true;  // as the small terminal erases and scrolls
        Encoder.ScrollBackColour = true;
    }

    TerminalCapabilities Encoder;
    TerminalModel Model;
    MiniTerminal Terminal{ScreenColumns, ScreenRows};

    // A terminal of `columns` x `rows` that has been shown nothing, erasing in the current
    // background or not.
    void StartOver(bool erase, int columns, int rows)
    {
        Encoder.BackColourErase = erase;
        Encoder.ScrollBackColour = erase;
        Encoder.Layout = CentredLayout(columns, rows);
        Model = TerminalModel{};
        Terminal = MiniTerminal(columns, rows);
    }

    // Sends `frame` and returns the bytes it took.
    std::string Show(const ShownFrame& frame)
    {
        std::string out;
        AppendFrame(out, Model, frame, Encoder);
        Terminal.Feed(out);
        return out;
    }

    void ExpectShows(const ShownFrame& frame)
    {
        const TerminalLayout& layout = Encoder.Layout;
        for (int row = 0; row < ScreenRows; ++row) {
            for (int column = 0; column < ScreenColumns; ++column) {
                const ShownCell& cell =
                    frame.Cells[static_cast<std::size_t>(row * ScreenColumns + column)];
                const MiniTerminal::Cell& shown =
                    Terminal.At(layout.Top + row, layout.Left + column);
                ASSERT_EQ(shown.Glyph, std::string(Cp437Utf8(cell.Character)))
                    << row << "," << column;
                // A blank shows no foreground, except where the cursor is drawn over it.
                bool cursor_here = frame.CursorShown && frame.CursorRow == row + 1 &&
                                   frame.CursorColumn == column + 1;
                if (cursor_here || !GlyphIsBlank(cell.Character)) {
                    ASSERT_EQ(shown.Foreground, cell.Foreground) << row << "," << column;
                }
                ASSERT_EQ(shown.Background, cell.Background) << row << "," << column;
            }
        }
    }
};

TEST_F(FrameDiffTest, FirstFrameDrawsEveryCellAndAnUnchangedFrameSendsNothing)
{
    ShownFrame frame = FrameOf(TextPage(1));
    std::string first = Show(frame);
    ExpectShows(frame);
    EXPECT_TRUE(first.starts_with("\x1b[?2026h"));
    EXPECT_TRUE(first.ends_with("\x1b[?2026l"));
    EXPECT_EQ(Show(frame), "");
}

// A model no longer shown (a resize, a stop) is forgotten whole: the frames made against it
// are those made against a model that never showed anything, whatever it held.
TEST_F(FrameDiffTest, AModelNoLongerShownIsForgottenWhole)
{
    auto fresh = std::make_unique<TerminalModel>();
    auto forgotten = std::make_unique<TerminalModel>();
    std::string out;
    ScreenCells before = TextPage(3);
    before[0] = 0xC4;
    AppendFrame(out, *forgotten, FrameOf(before), Encoder);
    ScreenCells scrolled = TextPage(3);
    std::copy(scrolled.begin() + RowBytes, scrolled.end(), scrolled.begin());
    AppendFrame(out, *forgotten, FrameOf(scrolled), Encoder);
    forgotten->Valid = false;
    ScreenCells changed = TextPage(1);
    changed[12 * RowBytes + 40 * 2] = 'X';
    for (const ScreenCells& cells : {TextPage(1), changed, TextPage(2)}) {
        std::string from_fresh;
        std::string from_forgotten;
        AppendFrame(from_fresh, *fresh, FrameOf(cells), Encoder);
        AppendFrame(from_forgotten, *forgotten, FrameOf(cells), Encoder);
        EXPECT_EQ(from_forgotten, from_fresh);
    }
}

TEST_F(FrameDiffTest, OnlyTheChangedCellsAreSent)
{
    ScreenCells cells = TextPage(1);
    Show(FrameOf(cells));
    cells[12 * RowBytes + 40 * 2] = 'X';
    cells[12 * RowBytes + 43 * 2 + 1] = 0x1E;
    cells[20 * RowBytes + 0] = 0x01;
    ShownFrame frame = FrameOf(cells);
    std::string out = Show(frame);
    ExpectShows(frame);
    // Two short runs: a few glyphs, their colours and a cursor move each.
    EXPECT_LT(out.size(), 160u) << out;
    EXPECT_EQ(out.find("Line"), std::string::npos);
}

TEST_F(FrameDiffTest, ChangesOnARowAreReachedByTheShortestMove)
{
    ScreenCells cells = TextPage(1);
    Show(FrameOf(cells));
    // Row 8 changes at columns 10, 13 (the two between are cheaper to write again than to
    // move over) and 20 (moved to by CUF); row 9 at column 0.
    for (int column : {10, 13, 20}) {
        cells[static_cast<std::size_t>(8 * RowBytes + column * 2)] = 'X';
    }
    cells[9 * RowBytes] = 'Y';
    ShownFrame frame = FrameOf(cells);
    std::string out = Show(frame);
    ExpectShows(frame);
    std::size_t at = out.find('X', out.find("\x1b[9;11H"));  // after the colours
    ASSERT_NE(at, std::string::npos) << out;
    std::string expected = "X";
    expected.append(Cp437Utf8(cells[8 * RowBytes + 22]));
    expected.append(Cp437Utf8(cells[8 * RowBytes + 24]));
    expected.append("X\x1b[6CX\x1b[10H");
    EXPECT_EQ(out.substr(at, expected.size()), expected);
}

TEST_F(FrameDiffTest, TrailingBlanksAreErasedOnlyWhereTheTerminalErasesInTheirColour)
{
    struct Case {
        const char* What;
        bool BackColourErase;
        std::uint8_t Blank;  // the glyph of columns 10-79 of row 5, red background
        int CursorColumn;    // 1-based on row 6; 0 for no cursor
        int Columns;         // the terminal's size
        int Rows;
        bool Erased;  // EL sent for the row
    };
    const Case cases[] = {
        { "blanks written where EL is not trusted", false,  ' ',  0,  80, 25, false},
        {           "erased in the red background",  true,  ' ',  0,  80, 25,  true},
        {                "00h is drawn as a space",  true, 0x00,  0,  80, 25,  true},
        {"FFh (no-break space) is written as such",  true, 0xFF,  0,  80, 25, false},
        {           "erased after the cursor cell",  true,  ' ', 40,  80, 25,  true},
        {         "the border right of it is kept",  true,  ' ',  0, 100, 30, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        StartOver(c.BackColourErase, c.Columns, c.Rows);
        ScreenCells cells = TextPage(1);
        Show(FrameOf(cells));
        for (int column = 10; column < ScreenColumns; ++column) {
            cells[5 * RowBytes + column * 2] = c.Blank;
            cells[5 * RowBytes + column * 2 + 1] = 0x4E;
        }
        ShownFrame frame = FrameOf(cells);
        frame.CursorShown = c.CursorColumn != 0;
        frame.CursorRow = 6;
        frame.CursorColumn = c.CursorColumn;
        std::string out = Show(frame);
        ExpectShows(frame);
        EXPECT_EQ(out.find("\x1b[K") != std::string::npos, c.Erased) << out;
        const TerminalLayout& layout = Encoder.Layout;
        if (c.Columns > ScreenColumns) {
            EXPECT_EQ(Terminal.At(layout.Top + 5, layout.Left + ScreenColumns).Background,
                      (Rgb{0, 0, 0}));
        }
        // And the row again, unchanged but for its text: the erased cells stay as they are.
        cells[5 * RowBytes] = 'Q';
        frame = FrameOf(cells);
        frame.CursorShown = c.CursorColumn != 0;
        frame.CursorRow = 6;
        frame.CursorColumn = c.CursorColumn;
        Show(frame);
        ExpectShows(frame);
    }
}

TEST_F(FrameDiffTest, BlanksKeepTheForegroundUnlessTheCursorIsOnThem)
{
    ScreenCells cells = TextPage(1);
    Show(FrameOf(cells));
    // Row 5: a red A, then blanks (20h, 00h, FFh) and a full block, all white on blue.
    const std::uint8_t glyphs[] = {'A', ' ', 0x00, 0xFF, ' ', 0xDB};
    for (int column = 0; column < ScreenColumns; ++column) {
        std::uint8_t glyph = column < 6 ? glyphs[column] : ' ';
        cells[5 * RowBytes + column * 2] = glyph;
        cells[5 * RowBytes + column * 2 + 1] = column == 0 ? 0x1C : 0x1F;
    }
    ShownFrame frame = FrameOf(cells);
    std::string out = Show(frame);
    ExpectShows(frame);
    const Rgb red{0xFF, 0x55, 0x55};
    const Rgb white{0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Terminal.At(5, 4).Foreground, red) << "a blank switched the foreground";
    EXPECT_EQ(Terminal.At(5, 5).Foreground, white) << "the full block shows its foreground";
    EXPECT_EQ(Terminal.At(5, 79).Foreground, white);
    // Only the blanks' foreground differs from what the terminal shows: nothing to send.
    ShownFrame white_blanks = frame;
    for (int column = 1; column < 5; ++column) {
        white_blanks.Cells[static_cast<std::size_t>(5 * ScreenColumns + column)].Foreground = white;
    }
    EXPECT_EQ(Show(white_blanks), "");
    // The cursor on a blank is drawn in that cell's foreground, so the cell gets its own.
    white_blanks.CursorShown = true;
    white_blanks.CursorRow = 6;
    white_blanks.CursorColumn = 3;
    Show(white_blanks);
    ExpectShows(white_blanks);
    EXPECT_EQ(Terminal.At(5, 2).Foreground, white);
    EXPECT_EQ(Terminal.At(5, 1).Foreground, red);
}

TEST_F(FrameDiffTest, VerticalShiftsGoOutAsAScrollAndTheNewRows)
{
    struct Case {
        const char* What;
        int Top;  // rows first..last of the screen move by Shift
        int Bottom;
        int Shift;    // + up, - down
        int Columns;  // the terminal's size
        int Rows;
        // How it scrolls: the region (the whole screen in short), then IND or RI there.
        const char* Scroll;
    };
    const Case cases[] = {
        {     "viewer scrolls a line on", 0, 24,  1,  80, 25,           "\x1b[r\x1b[25H\033D"},
        {   "viewer scrolls a line back", 0, 24, -1,  80, 25,            "\x1b[r\x1b[1H\033M"},
        {"menu slides down in rows 3-22", 2, 21, -1,  80, 25,        "\x1b[3;22r\x1b[3H\033M"},
        {        "three frames left out", 0, 24,  3,  80, 25, "\x1b[r\x1b[25H\033D\033D\033D"},
        { "centred in a larger terminal", 0, 24,  1, 100, 30,       "\x1b[3;27r\x1b[27H\033D"},
    };
    // Where the terminal erases and scrolls in the current background, the rows brought in
    // come in the colours of their trailing blanks, which then need no writing.
    std::vector<std::pair<Case, bool>> runs;
    for (bool erase : {true, false}) {
        for (const Case& c : cases) {
            runs.emplace_back(c, erase);
        }
    }
    for (auto [c, erase] : runs) {
        SCOPED_TRACE(std::string(c.What) + (erase ? ", erasing in colour" : ""));
        StartOver(erase, c.Columns, c.Rows);
        ScreenCells before = TextPage(100);
        std::string repaint = Show(FrameOf(before));
        ScreenCells after = before;
        ScreenCells moved = TextPage(c.Shift > 0 ? 200 : 300);  // what scrolls in
        for (int row = c.Top; row <= c.Bottom; ++row) {
            int source = row + c.Shift;
            bool kept = source >= c.Top && source <= c.Bottom;
            const std::uint8_t* from =
                kept ? before.data() + source * RowBytes : moved.data() + row * RowBytes;
            std::copy_n(from, RowBytes, after.begin() + row * RowBytes);
        }
        ShownFrame frame = FrameOf(after);
        std::string scroll = Show(frame);
        ExpectShows(frame);
        EXPECT_NE(scroll.find(c.Scroll), std::string::npos) << scroll;
        // About one new row per line of shift.
        EXPECT_LT(scroll.size(),
                  repaint.size() * static_cast<std::size_t>(std::abs(c.Shift)) / 8 + 60);
        for (int column = 0; column < c.Columns; ++column) {
            for (int row = 0; row < c.Rows; ++row) {
                bool border = row < Encoder.Layout.Top || row >= Encoder.Layout.Top + ScreenRows ||
                              column < Encoder.Layout.Left ||
                              column >= Encoder.Layout.Left + ScreenColumns;
                if (border) {
                    ASSERT_EQ(Terminal.At(row, column).Background, (Rgb{0, 0, 0}))
                        << row << "," << column;
                }
            }
        }
    }
}

// Each terminal clears cells in its own way, and the host knows it only for the terminals it
// can name. With what the host takes for each, every cell of the screen shows its own colours
// after scrolls both ways, in a region and at the terminal's foot, and the border stays black:
// nothing is left in the terminal's default colours.
TEST_F(FrameDiffTest, NoCellIsLeftInTheTerminalsOwnColoursWhateverItClearsWith)
{
    struct Case {
        const char* What;
        TerminalKind Kind;  // what the host takes the terminal for
        bool EraseInDefault;
        bool ScrollInDefault;
    };
    const Case cases[] = {
        {                                           "xterm, VTE",   TerminalKind::Xterm, false,false                                                                                               },
        {                                                "kitty",   TerminalKind::Kitty, false,  true},
        {"a terminal not known, clearing in its default colours", TerminalKind::Unknown,  true,
         true                                                                                        },
    };
    for (const Case& c : cases) {
        for (auto [columns, rows] : {
                 std::pair{ 80, 25},
                 std::pair{100, 30}
        }) {
            SCOPED_TRACE(std::string(c.What) + " at " + std::to_string(columns) + "x" +
                         std::to_string(rows));
            ClearedCells cleared = ClearedCellsOf(c.Kind);
            Encoder.BackColourErase = cleared.ErasedInBackground;
            Encoder.ScrollBackColour = cleared.ScrolledInBackground;
            Encoder.Layout = CentredLayout(columns, rows);
            Model = TerminalModel{};
            Terminal = MiniTerminal(columns, rows);
            Terminal.EraseInDefault = c.EraseInDefault;
            Terminal.ScrollInDefault = c.ScrollInDefault;
            // The viewer a line on and back, the menu's slide (rows 3-22 down), a line on.
            ScreenCells cells = TextPage(1);
            std::vector<ScreenCells> screens = {cells, TextPage(2), TextPage(1)};
            ScreenCells slid = TextPage(1);
            std::copy_n(cells.begin() + 2 * RowBytes, 19 * RowBytes, slid.begin() + 3 * RowBytes);
            std::copy_n(TextPage(50).begin(), RowBytes, slid.begin() + 2 * RowBytes);
            screens.push_back(slid);
            screens.push_back(TextPage(3));
            for (const ScreenCells& screen : screens) {
                ShownFrame frame = FrameOf(screen);
                Show(frame);
                ExpectShows(frame);
                const TerminalLayout& layout = Encoder.Layout;
                for (int row = 0; row < rows; ++row) {
                    for (int column = 0; column < columns; ++column) {
                        bool border = row < layout.Top || row >= layout.Top + ScreenRows ||
                                      column < layout.Left || column >= layout.Left + ScreenColumns;
                        if (border) {
                            ASSERT_EQ(Terminal.At(row, column).Background, (Rgb{0, 0, 0}))
                                << row << "," << column;
                        }
                    }
                }
            }
        }
    }
}

TEST_F(FrameDiffTest, AScrollMatchesRowsThatLookTheSame)
{
    ScreenCells before = TextPage(100);
    Show(FrameOf(before));
    // The page a line on, its blanks in other foregrounds (which they cannot show), and row
    // 11 with one letter in another colour (which it shows): the rows below it still match
    // the rows shown a line lower, those above it do not take part in the same scroll.
    ScreenCells after = TextPage(101);
    for (std::size_t at = 0; at < after.size(); at += 2) {
        if (after[at] == ' ') {
            after[at + 1] ^= 0x05;
        }
    }
    after[10 * RowBytes + 1] ^= 0x01;
    ShownFrame frame = FrameOf(after);
    std::string out = Show(frame);
    ExpectShows(frame);
    EXPECT_NE(out.find("\x1b[12;25r\x1b[25H\033D"), std::string::npos) << out.substr(0, 80);
}

// The scroll region and the colours a frame leaves stay for the next: the viewer's next line
// is a move and an index, and the colours in force are not set again.
TEST_F(FrameDiffTest, TheNextScrollStartsFromTheRegionAndColoursLeft)
{
    for (bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "erasing in colour" : "not erasing in colour");
        StartOver(erase, ScreenColumns, ScreenRows);
        ScreenCells page = TextPage(7);
        Show(FrameOf(page));
        std::string first;
        std::string second;
        for (std::string* out : {&first, &second}) {
            // Rows 5 to 24 move up a line; the new last row takes the colours of the one
            // above it, as lines of one paragraph do.
            std::copy(page.begin() + 5 * RowBytes, page.end(), page.begin() + 4 * RowBytes);
            for (int column = 0; column < ScreenColumns; ++column) {
                page[static_cast<std::size_t>(24 * RowBytes + column * 2)] =
                    static_cast<std::uint8_t>(column < 30 ? 'a' + column % 26 : ' ');
            }
            ShownFrame frame = FrameOf(page);
            *out = Show(frame);
            ExpectShows(frame);
        }
        EXPECT_NE(first.find("\x1b[5;25r"), std::string::npos) << first;
        // Back to the start of the row the last one ended on, an index, the glyphs.
        EXPECT_TRUE(second.starts_with("\r\033Dabc")) << second;
        EXPECT_EQ(second.find("\x1b["), std::string::npos) << second;
    }
}

// The SGR sequences in `bytes`.
int ColourChanges(const std::string& bytes)
{
    int count = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        count += end != std::string::npos && bytes[end] == 'm' ? 1 : 0;
    }
    return count;
}

// A viewer's line: the window scrolls and a gauge digit outside it changes in colours of its
// own. The colours one piece leaves serve the next where the pieces go in the right order,
// so that a line of text in the colours of the one before sets them once: for the gauge.
TEST_F(FrameDiffTest, AScrollAndAChangeOutsideItGoInTheOrderThatSetsFewerColours)
{
    for (bool erase : {true, false}) {
        SCOPED_TRACE(erase ? "erasing in colour" : "not erasing in colour");
        StartOver(erase, ScreenColumns, ScreenRows);
        ScreenCells page{};
        auto write_line = [&page](int row, int line) {
            std::string text = "line " + std::to_string(line) + " of a paragraph";
            for (int column = 0; column < ScreenColumns; ++column) {
                auto at = static_cast<std::size_t>(row * RowBytes + column * 2);
                page[at] = column < static_cast<int>(text.size())
                               ? static_cast<std::uint8_t>(text[static_cast<std::size_t>(column)])
                               : ' ';
                page[at + 1] = 0x07;
            }
        };
        for (int row = 0; row < ScreenRows; ++row) {
            write_line(row, row);
        }
        Show(FrameOf(page));
        for (int step = 0; step < 6; ++step) {
            std::copy(page.begin() + 5 * RowBytes, page.end(), page.begin() + 4 * RowBytes);
            write_line(24, 100 + step);
            page[RowBytes + 140] = static_cast<std::uint8_t>('0' + step);
            page[RowBytes + 141] = 0x1E;
            ShownFrame frame = FrameOf(page);
            std::string out = Show(frame);
            ExpectShows(frame);
            if (step > 0) {
                EXPECT_EQ(ColourChanges(out), 1) << step << ": " << out;
            }
        }
    }
}

TEST_F(FrameDiffTest, ScrollAndRepaintCostInBytes)
{
    ShownFrame page = FrameOf(TextPage(1));
    ShownFrame next_line = FrameOf(TextPage(2));
    std::string repaint = Show(page);
    std::string scroll = Show(next_line);
    ExpectShows(next_line);
    EXPECT_LT(scroll.size() * 10, repaint.size());
    // The same in the other depths (not read back: the small terminal takes 24-bit only).
    const std::pair<ColourDepth, const char*> depths[] = {
        {ColourDepth::TrueColour, "24-bit"},
        {  ColourDepth::Xterm256,    "256"},
        {    ColourDepth::Ansi16,     "16"},
    };
    for (auto [depth, name] : depths) {
        TerminalCapabilities encoder;
        encoder.Depth = depth;
        TerminalModel model;
        std::string first;
        std::string second;
        AppendFrame(first, model, page, encoder);
        AppendFrame(second, model, next_line, encoder);
        std::cout << name << " colours: full repaint " << first.size() << " bytes, one-line scroll "
                  << second.size() << " bytes\n";
        EXPECT_LT(second.size() * 10, first.size());
    }
}

TEST_F(FrameDiffTest, AWideDrawnGlyphShiftsNothingAfterIt)
{
    Terminal.WideGlyphs = {"\u263a", "\u2660"};
    ScreenCells cells = TextPage(1);
    const std::uint8_t row[] = {0x01, 'A', 0x06, 0x06, 'B'};
    for (int column = 0; column < 5; ++column) {
        cells[static_cast<std::size_t>(3 * RowBytes + column * 2)] = row[column];
    }
    ShownFrame frame = FrameOf(cells);
    Show(frame);
    EXPECT_EQ(Terminal.At(3, 1).Glyph, "A");
    EXPECT_EQ(Terminal.At(3, 4).Glyph, "B");
    EXPECT_EQ(Terminal.At(3, 5).Glyph, std::string(1, static_cast<char>(cells[3 * RowBytes + 10])));
}

TEST_F(FrameDiffTest, WideBoxGlyphsShiftNothingWhereAmbiguousCharactersAreWide)
{
    // A CJK-style terminal draws the box and block glyphs two cells wide.
    Terminal.WideGlyphs = {"\u2500", "\u2588"};
    Encoder.AmbiguousWide = true;
    ScreenCells cells = TextPage(1);
    const std::uint8_t row[] = {0xC4, 0xC4, 'A', 0xDB, 'B'};
    for (int column = 0; column < 5; ++column) {
        cells[static_cast<std::size_t>(3 * RowBytes + column * 2)] = row[column];
    }
    Show(FrameOf(cells));
    EXPECT_EQ(Terminal.At(3, 2).Glyph, "A");
    EXPECT_EQ(Terminal.At(3, 4).Glyph, "B");
}

TEST_F(FrameDiffTest, CursorIsHiddenWhileDrawingAndPlacedLast)
{
    ShownFrame frame = FrameOf(TextPage(1));
    frame.CursorShown = true;
    frame.CursorColumn = 10;
    frame.CursorRow = 5;
    std::string out = Show(frame);
    EXPECT_TRUE(out.ends_with("\x1b[5;10H\x1b[?25h\x1b[?2026l")) << out.substr(out.size() - 30);
    EXPECT_TRUE(Terminal.CursorVisible);
    EXPECT_EQ(Terminal.CursorRow, 4);
    EXPECT_EQ(Terminal.CursorColumn, 9);

    // A large frame goes out in a synchronized update, a small one, which a terminal reads
    // whole, without.
    EXPECT_TRUE(out.starts_with("\x1b[?2026h")) << out.substr(0, 30);
    frame.CursorColumn = 11;
    out = Show(frame);
    EXPECT_EQ(out, "\x1b[?25l\x1b[3 q\x1b[5;11H\x1b[?25h");

    frame.CursorShown = false;
    Encoder.CursorStyles = false;
    EXPECT_EQ(Show(frame), "\x1b[?25l");
    EXPECT_FALSE(Terminal.CursorVisible);
}

TEST_F(FrameDiffTest, BlinkingCellsShowTheirBackgroundInTheOffHalf)
{
    ScreenCells cells = TextPage(1);
    cells[1] = 0x9E;  // yellow on blue, blinking
    ShownFrame on;
    ShownFrame off;
    BuildShownFrame(on, cells, VgaColours(), false);
    BuildShownFrame(off, cells, VgaColours(), true);
    EXPECT_EQ(on.Cells[0].Foreground, (Rgb{0xFF, 0xFF, 0x55}));
    EXPECT_EQ(off.Cells[0].Foreground, (Rgb{0x00, 0x00, 0xAA}));
    EXPECT_EQ(off.Cells[1], on.Cells[1]);
    EXPECT_TRUE(BlinkVisible(cells, VgaColours()));
    cells[0] = ' ';  // a blinking blank shows no blink
    EXPECT_FALSE(BlinkVisible(cells, VgaColours()));
    TextColours black{};
    cells[0] = 'x';
    EXPECT_FALSE(BlinkVisible(cells, black));
}

// A full block goes out as a blank on its colour, which fills the cell where a font's block
// may not: yellow on blue is a yellow blank, blue in the blink's off half; under the cursor
// it keeps its foreground, in which the cursor is drawn. A row of blocks costs a byte a cell.
TEST_F(FrameDiffTest, AFullBlockIsABlankOnItsColour)
{
    const Rgb yellow{0xFF, 0xFF, 0x55};
    const Rgb blue{0x00, 0x00, 0xAA};
    ScreenCells cells = TextPage(1);
    ShownFrame before;
    BuildShownFrame(before, cells, VgaColours(), false, true);
    Show(before);
    for (int column = 0; column < ScreenColumns; ++column) {
        cells[static_cast<std::size_t>(4 * RowBytes + column * 2)] = 0xDB;
        cells[static_cast<std::size_t>(4 * RowBytes + column * 2 + 1)] = column < 40 ? 0x1E : 0x9E;
    }
    for (bool blink_hidden : {false, true}) {
        SCOPED_TRACE(blink_hidden ? "blink off" : "blink on");
        ShownFrame frame;
        BuildShownFrame(frame, cells, VgaColours(), blink_hidden, true);
        frame.CursorShown = true;
        frame.CursorRow = 5;
        frame.CursorColumn = 10;
        std::string out = Show(frame);
        ExpectShows(frame);
        EXPECT_EQ(Terminal.At(4, 9).Glyph, " ");
        EXPECT_EQ(Terminal.At(4, 9).Background, yellow);
        EXPECT_EQ(Terminal.At(4, 9).Foreground, yellow) << "the cursor's cell";
        EXPECT_EQ(Terminal.At(4, 79).Background, blink_hidden ? blue : yellow);
        if (!blink_hidden) {
            EXPECT_LT(out.size(), 140u) << "one byte a block: " << out;
        }
    }
    // Elsewhere the block is its glyph.
    ShownFrame glyphs;
    BuildShownFrame(glyphs, cells, VgaColours(), false, false);
    EXPECT_EQ(glyphs.Cells[4 * ScreenColumns].Character, 0xDB);
    EXPECT_EQ(glyphs.Cells[4 * ScreenColumns].Background, blue);
}

TEST_F(FrameDiffTest, ABlackPaletteShowsBlack)
{
    TextColours black{};
    ShownFrame frame;
    BuildShownFrame(frame, TextPage(1), black, false);
    Show(frame);
    EXPECT_EQ(Terminal.At(0, 0).Foreground, (Rgb{0, 0, 0}));
    EXPECT_EQ(Terminal.At(24, 79).Background, (Rgb{0, 0, 0}));
}

}  // namespace

// The cells made from a screen by rows kept, moved and converted are those made from all of it,
// whichever way its rows moved, among rows alike, and when what maps cells to colours changes.
TEST(FrameCellsTest, RowsKeptOrMovedMakeTheSameCellsAsConvertingEveryRow)
{
    auto blank_rows = [](ScreenCells cells, int first, int count) {
        for (int at = first * RowBytes; at < (first + count) * RowBytes; at += 2) {
            cells[static_cast<std::size_t>(at)] = ' ';
            cells[static_cast<std::size_t>(at + 1)] = 0x07;
        }
        return cells;
    };
    auto swapped = [](ScreenCells cells, int one, int other) {
        std::swap_ranges(cells.begin() + one * RowBytes, cells.begin() + (one + 1) * RowBytes,
                         cells.begin() + other * RowBytes);
        return cells;
    };
    ScreenCells blinking = TextPage(40);
    blinking[1] |= 0x80;
    blinking[3] = 0xDB;
    TextColours dark = VgaColours();
    dark[1] = dark[0];
    auto made = std::make_unique<FrameCells>();
    auto whole = std::make_unique<PackedFrame>();
    ShownFrame expected;
    auto make = [&](const char* what, const ScreenCells& screen, const TextColours& colours,
                    bool blink_hidden, bool solid_blocks) {
        MakeFrameCells(*made, screen, colours, blink_hidden, solid_blocks);
        BuildShownFrame(expected, screen, colours, blink_hidden, solid_blocks);
        PackedRows::PackRows(*whole, expected);
        for (std::size_t cell = 0; cell < CellCount; ++cell) {
            ASSERT_EQ(CellBits(made->Frame.Cells[cell]), CellBits(expected.Cells[cell]))
                << what << ", cell " << cell;
        }
        EXPECT_EQ(made->Packed.Cells, whole->Cells) << what;
        EXPECT_EQ(made->Packed.Hashes, whole->Hashes) << what;
    };
    const TextColours& vga = VgaColours();
    make("the first", TextPage(0), vga, false, false);
    make("the same again", TextPage(0), vga, false, false);
    make("a line up", TextPage(1), vga, false, false);
    make("the blink's other half, nothing blinking", TextPage(1), vga, true, false);
    make("a page up", TextPage(19), vga, false, false);
    make("a line down", TextPage(18), vga, false, false);
    make("a page down", TextPage(0), vga, false, false);
    make("rows alike above and below", blank_rows(TextPage(3), 10, 6), vga, false, false);
    make("moved both ways", swapped(TextPage(3), 2, 20), vga, false, false);
    make("moved up with rows alike", blank_rows(TextPage(4), 9, 6), vga, false, false);
    make("blinking", blinking, vga, false, false);
    make("the blink's other half", blinking, vga, true, false);
    make("solid blocks", blinking, vga, true, true);
    make("another palette", blinking, dark, true, true);
    make("moved with blocks", swapped(blinking, 0, 24), dark, true, true);
}

// The runs of stale cells are found a word at a time: every way into and out of a set, across
// the boundary between its two words and up to the last column, against a look at each column.
TEST(ColumnSetTest, FindsTheNextColumnInAndOutAndTheEnds)
{
    std::vector<int> every(ScreenColumns);
    for (int column = 0; column < ScreenColumns; ++column) {
        every[static_cast<std::size_t>(column)] = column;
    }
    // None, one at each end of each word, some either side of the boundary, all.
    std::vector<std::vector<int>> cases(1);
    for (int column : {0, 63, 64, ScreenColumns - 1}) {
        cases.push_back(std::vector<int>(1, column));
    }
    cases.push_back(std::vector<int>{5, 63, 64, 70});
    cases.push_back(std::vector<int>{62, 63, 64, 65});
    cases.push_back(every);
    for (const std::vector<int>& columns : cases) {
        ColumnSet set;
        std::vector<bool> in(ScreenColumns, false);
        for (int column : columns) {
            set.Add(column);
            in[static_cast<std::size_t>(column)] = true;
        }
        std::string name = "a set of " + std::to_string(columns.size()) + " columns from " +
                           (columns.empty() ? std::string("none") : std::to_string(columns[0]));
        for (int from = 0; from <= ScreenColumns; ++from) {
            int next_in = from;
            while (next_in < ScreenColumns && !in[static_cast<std::size_t>(next_in)]) {
                ++next_in;
            }
            int next_out = from;
            while (next_out < ScreenColumns && in[static_cast<std::size_t>(next_out)]) {
                ++next_out;
            }
            ASSERT_EQ(set.NextIn(from), next_in) << name << ", from " << from;
            ASSERT_EQ(set.NextOut(from), next_out) << name << ", from " << from;
        }
        EXPECT_EQ(set.First(), columns.empty() ? -1 : columns.front()) << name;
        EXPECT_EQ(set.Last(), columns.empty() ? -1 : columns.back()) << name;
        EXPECT_EQ(set.Empty(), columns.empty()) << name;
    }
}
