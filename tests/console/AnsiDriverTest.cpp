/*
 * Checks the ANSI driver's screen, cursor, attribute and bell results against a table of cases,
 * then its parameter limit, scroll-off sink and resets in tests of their own. For each case the
 * start state is put into the console, an expected screen is computed from it without the driver,
 * and the input is then written and the two are compared. The same table runs once as written and
 * again with its input cut at every byte. The console, the headless host and the driver are
 * global, so they have to be reset before each case, not just before each test.
 */
#include "console/AnsiDriver.h"

#include "Fixture.h"
#include "console/TextConsole.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The table rows name only the fields they set; the others keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using AnsiDriverTest = VeskTest;

enum class Entry {
    Raw,     // AnsiWriteRaw: what the driver itself receives
    // The cooked layer keeps its own column count for TAB, apart from the cursor. It counts
    // sequence bytes but not ESC: in ESC [1mA TAB B the count is 4 at the TAB, so 4 spaces follow
    // and B lands in column 6.
    Cooked,  // AnsiWriteCooked: through DOS's cooked output layer
};

// Glyphs from (Column, Row) on, cell after cell through the rows, all in one attribute.
struct Cells {
    // Glyphs that run past column 80 go on in column 1 of the next row, so one entry can cover the
    // whole screen.
    int Column = 1;
    int Row = 1;
    std::string Glyphs;
    std::uint8_t Attribute = StandardAttribute;
};

// The state a case begins in. Left at its defaults it is the blank screen of a fresh console with
// the cursor at home; Prepare applies the fields in the order letters, drawn cells, SGR, cursor.
struct Start {
    int Column = 1;  // the cursor, 1-based
    int Row = 1;
    // SGR parameters written before the case to give the driver its attribute; empty: 07h.
    std::string Sgr;
    // Each row filled with its own letter (a..y), so that scrolling and untouched cells show.
    bool Lettered = false;
    // Later entries overwrite earlier ones where they overlap.
    std::vector<Cells> Drawn;  // put straight into the screen over that
};

// One row of the table. The expected attributes are PC attribute bytes: bold, blink, white on blue
// is 80h for blink, 10h for the blue background, 08h for bold and 07h for white, together 9Fh.
struct Case {
    const char* Name = "";
    // Splitting the input here matters for cooked Ctrl-Z, which drops the rest of its own write
    // only. For other cases the split merely shows that state is carried from call to call.
    std::vector<std::string> Writes;  // one driver call each
    Entry Via = Entry::Raw;
    Start From;
    // The defaults mean column 1, row 1 and 07h, not "unchanged". A case that starts on row 3 and
    // stays there has to say Row = 3 here as well as in From.
    int Column = 1;  // the cursor afterwards
    int Row = 1;
    std::uint8_t Attribute = StandardAttribute;  // the driver's attribute afterwards
    // Used only to shift the expected screen; with 25 or more nothing of the start screen is left
    // in it.
    int Scrolled = 0;                            // rows the screen moved up
    // The cells that differ from the start screen once it has moved up by Scrolled rows
    // (the rows that come in are blanks in 07h unless listed).
    std::vector<Cells> Changed;
    // Compared with the number of sounds the headless host recorded, so a case without this field
    // also checks that nothing rang.
    int Bells = 0;
};

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::string Blanks(int count)
{
    // Blanks(2000) is a full screen of 80 by 25 cells when it is drawn from (1,1).
    return std::string(static_cast<std::size_t>(count), ' ');
}

// 85 different glyphs for the wrap-off case: '!' onwards.
std::string Numbered(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        // Neighbouring glyphs differ, which shows which one survived in column 80 with wrap off.
        // Of 85, the first 79 fill columns 1 to 79 and the rest overwrite each other until the
        // last, 'u', remains. Counts up to 94 stay within printable ASCII.
        text += static_cast<char>('!' + i);
    }
    return text;
}

// "ESC[1;2;...;40m"
std::string AllSgrUpTo40()
{
    // The first code is written outside the loop so that each later one can bring its own
    // semicolon. Run in order, the last colours win, 37 for the foreground and 40 for the
    // background, while bold and blink from codes 1 and 5 stay: 07h + 08h + 80h is 8Fh.
    std::string text = "\x1b[1";
    for (int n = 2; n <= 40; ++n) {
        text += ';';
        text += std::to_string(n);
    }
    return text + "m";
}

// Writes straight into the given screen without going through the driver, which keeps the expected
// result independent of the code under test. Nothing is clipped, so the glyphs must end by the
// last cell of row 25.
void Draw(ScreenCells& screen, const Cells& cells)
{
    // Two bytes a cell: (80,24) is cell 23 * 80 + 79 = 1919, so its glyph is byte 3838 and its
    // attribute byte 3839.
    int offset = ((cells.Row - 1) * ScreenColumns + cells.Column - 1) * 2;
    for (char glyph : cells.Glyphs) {
        screen[offset] = static_cast<std::uint8_t>(glyph);
        screen[offset + 1] = cells.Attribute;
        offset += 2;
    }
}

ScreenCells LetteredScreen()
{
    ScreenCells screen = BlankScreen();
    for (int row = 1; row <= ScreenRows; ++row) {
        // Row 1 is all 'a' and row 25 all 'y', so a screen that moved up one row starts with 'b'.
        Draw(screen, {1, row, std::string(ScreenColumns, static_cast<char>('a' + row - 1))});
    }
    return screen;
}

// The expected effect of scrolling, worked out separately from the driver. The rows that come in
// are blanks in 07h; a case that scrolls in another colour lists them in Changed. `rows` must not
// be negative.
ScreenCells MovedUp(const ScreenCells& screen, int rows)
{
    ScreenCells moved = BlankScreen();
    // With rows = 1, row 2 is copied to row 1 and so on up to row 25 to row 24. With rows = 30 the
    // loop starts at 31 and copies nothing, which leaves the blank screen.
    for (int row = 1 + rows; row <= ScreenRows; ++row) {
        std::copy_n(screen.begin() + (row - 1) * RowBytes, RowBytes,
                    moved.begin() + (row - 1 - rows) * RowBytes);
    }
    return moved;
}

// Passes the length along instead of relying on a terminator, so NUL bytes in a case reach the
// driver.
void Write(Entry via, const std::string& bytes)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (via == Entry::Raw) {
        AnsiWriteRaw(data, bytes.size());
    } else {
        AnsiWriteCooked(data, bytes.size());
    }
}

// The driver's current attribute, read off a probe glyph that is then taken back.
std::uint8_t DriverAttribute()
{
    int column = Pc.CursorColumn;
    int row = Pc.CursorRow;
    // The whole screen is saved, not one cell, because a glyph written at (80,25) wraps and
    // scrolls everything.
    ScreenCells before = Pc.TextScreen;
    // Written raw, since the cooked layer would count it for TAB. If an unfinished string swallows
    // the probe, the attribute read below is simply the one already in the cell.
    AnsiWriteRaw(reinterpret_cast<const std::uint8_t*>("x"), 1);
    // Read at the position from before the write. Should the probe have scrolled the screen, that
    // cell belongs to the new row, which came in with the current attribute, so the answer is the
    // same.
    std::uint8_t attribute = AttributeAt(column, row);
    Pc.TextScreen = before;
    // The cursor goes back by hand too. A parser state that the probe changed is not restored, so
    // nothing more should be written for the case after this.
    Pc.CursorColumn = column;
    Pc.CursorRow = row;
    return attribute;
}

// Sets up the start state and gives back the screen as it is then.
ScreenCells Prepare(const Start& start)
{
    // The letters replace the whole screen, so they have to come before the drawn cells.
    if (start.Lettered) {
        Pc.TextScreen = LetteredScreen();
    }
    for (const Cells& cells : start.Drawn) {
        Draw(Pc.TextScreen, cells);
    }
    if (!start.Sgr.empty()) {
        // Sent raw even for a cooked case, so that these bytes leave the tab counter at 0. The
        // case that starts with SGR 44 expects a full 8 spaces from its TAB; counting [44m would
        // have left 4.
        Write(Entry::Raw, "\x1b[" + start.Sgr + "m");
    }
    // The cursor is set in the console itself, with no cursor sequence sent, so the driver's saved
    // position stays as it was.
    Pc.CursorColumn = start.Column;
    Pc.CursorRow = start.Row;
    // Returned as a copy, taken before any of the case's own input is written.
    return Pc.TextScreen;
}

// Glyph and attribute of every cell that differs, for a readable failure.
std::string ScreenDifferences(const ScreenCells& actual, const ScreenCells& expected)
{
    std::string text;
    // Cells count from 0 along the rows: cell 85 is reported as column 6, row 2.
    for (int cell = 0; cell < ScreenColumns * ScreenRows; ++cell) {
        if (actual[cell * 2] != expected[cell * 2] ||
            actual[cell * 2 + 1] != expected[cell * 2 + 1]) {
            char line[96];
            std::snprintf(line, sizeof line, "  (%d,%d): %02X/%02X, expected %02X/%02X\n",
                          cell % ScreenColumns + 1, cell / ScreenColumns + 1, actual[cell * 2],
                          actual[cell * 2 + 1], expected[cell * 2], expected[cell * 2 + 1]);
            text += line;
            // A screen that is wrong everywhere would give 2000 lines, so the report stops once it
            // passes 2000 characters.
            if (text.size() > 2000) {
                return text + "  ...\n";
            }
        }
    }
    return text;
}

// Runs a case with its input cut into `writes` and checks everything it expects.
void Check(const Case& c, const std::vector<std::string>& writes)
{
    // Many cases run inside one test, so the fixture's SetUp does not come between them. Without
    // these resets an unterminated string from one case would swallow the next one's output, and
    // earlier bells would be counted again.
    Pc = PcConsole{};
    ResetAnsiDriver();
    ResetHeadless();
    // Prepare sets up the live console and also supplies the screen that the expectation is built
    // on, so this line must come before the writes.
    ScreenCells expected = MovedUp(Prepare(c.From), c.Scrolled);
    // Drawn after the shift: the positions in Changed are those on the final screen, not where the
    // text stood before it scrolled.
    for (const Cells& cells : c.Changed) {
        Draw(expected, cells);
    }
    for (const std::string& bytes : writes) {
        Write(c.Via, bytes);
    }
    EXPECT_EQ(Pc.CursorColumn, c.Column);
    EXPECT_EQ(Pc.CursorRow, c.Row);
    EXPECT_EQ(Headless.Sounds.size(), static_cast<std::size_t>(c.Bells));
    // Compared as a plain condition so that a failure prints only the cells that differ. The
    // difference text is built only when the comparison fails.
    EXPECT_TRUE(Pc.TextScreen == expected) << ScreenDifferences(Pc.TextScreen, expected);
    // Comes last because it sends the driver another byte. The casts make a failure print numbers
    // instead of characters.
    EXPECT_EQ(static_cast<int>(DriverAttribute()), static_cast<int>(c.Attribute));
}

// Positions are (column,row), 1-based. Beware of C's hex escapes running on: "\x1b" "A".
// clang-format 14 cannot lay out a table of designated initializers.
// clang-format off
const std::vector<Case> Cases = {
    // Text, wrapping and scrolling.
    {.Name = "80 glyphs wrap at once, so CR LF leaves a blank row",
     .Writes = {std::string(80, 'A') + "\r\nB"},
     .Column = 2,
     .Row = 3,
     .Changed = {{1, 1, std::string(80, 'A')}, {1, 3, "B"}}},
    {.Name = "a wrap from (80,25) scrolls with the new row in the current attribute",
     .Writes = {"\x1b[46mZ"},
     .From = {.Column = 80, .Row = 25, .Lettered = true},
     .Column = 1,
     .Row = 25,
     .Attribute = 0x37,
     .Scrolled = 1,
     .Changed = {{80, 24, "Z", 0x37}, {1, 25, Blanks(80), 0x37}}},
    {.Name = "LF on row 25 scrolls and keeps the column",
     .Writes = {"\x1b[42m\n"},
     .From = {.Column = 5, .Row = 25, .Lettered = true},
     .Column = 5,
     .Row = 25,
     .Attribute = 0x27,
     .Scrolled = 1,
     .Changed = {{1, 25, Blanks(80), 0x27}}},
    {.Name = "30 lines in one write scroll the screen 30 rows",
     .Writes = {[] {
         std::string lines;
         // The cursor starts on row 25, so each of the 30 line feeds scrolls once. The letters run
         // from 'A' on past 'Z' to '^'.
         for (int i = 0; i < 30; ++i) {
             lines += std::string(1, static_cast<char>('A' + i)) + "\r\n";
         }
         return lines;
     }()},
     .From = {.Row = 25, .Lettered = true},
     .Row = 25,
     .Scrolled = 30,
     .Changed = [] {
         std::vector<Cells> rows;
         for (int i = 6; i < 30; ++i) {
             rows.push_back({1, i - 5, std::string(1, static_cast<char>('A' + i))});
         }
         return rows;
     }()},
    {.Name = "rows that came in by scrolling are drawn over after a move up",
     .Writes = {"A\r\nB\r\n\x1b[1;1HC\x1b[23;2HD"},
     .From = {.Row = 25, .Lettered = true},
     .Column = 3,
     .Row = 23,
     .Scrolled = 2,
     .Changed = {{1, 1, "C"}, {1, 23, "AD"}, {1, 24, "B"}}},
    {.Name = "ED after scrolls in the same write blanks the whole screen",
     .Writes = {"\n\n\x1b[44m\x1b[2JX"},
     .From = {.Row = 25, .Lettered = true},
     .Column = 2,
     .Attribute = 0x17,
     .Scrolled = 25,
     .Changed = {{1, 1, "X" + Blanks(ScreenColumns * ScreenRows - 1), 0x17}}},
    {.Name = "LF keeps the column",
     .Writes = {"AB\n"},
     .Column = 3,
     .Row = 2,
     .Changed = {{1, 1, "AB"}}},
    {.Name = "BS in column 1 does nothing", .Writes = {"\b"}, .From = {.Row = 3}, .Row = 3},
    {.Name = "BS is not destructive", .Writes = {"AB\b"}, .Column = 2, .Changed = {{1, 1, "AB"}}},
    {.Name = "BEL rings and draws nothing",
     .Writes = {"A\aB"},
     .Column = 3,
     .Changed = {{1, 1, "AB"}},
     .Bells = 1},
    {.Name = "NUL is a glyph",
     .Writes = {std::string(1, '\0')},
     .Column = 2,
     .Changed = {{1, 1, std::string(1, '\0')}}},
    {.Name = "control glyphs inside a long run",
     .Writes = {std::string("ABCDEFGH\x01IJKLMNOPQ\x1f" "RSTUVWXYZ\0abcdefgh", 36)},
     .Column = 37,
     .Changed = {{1, 1, std::string("ABCDEFGH\x01IJKLMNOPQ\x1f" "RSTUVWXYZ\0abcdefgh", 36)}}},
    {.Name = "a short run before a cursor move leaves the cells it skips",
     .Writes = {"ABC\x1b[5CDEF"},
     .From = {.Lettered = true},
     .Column = 12,
     .Changed = {{1, 1, "ABC"}, {9, 1, "DEF"}}},
    {.Name = "a run that meets column 80 part way through 8 glyphs wraps there",
     .Writes = {"ABCDEFGHIJ"},
     .From = {.Column = 75, .Lettered = true},
     .Column = 5,
     .Row = 2,
     .Changed = {{75, 1, "ABCDEF"}, {1, 2, "GHIJ"}}},
    {.Name = "lone glyphs between sequences in columns 79 and 80",
     .Writes = {"\x1b[1mA\x1b[2mB\x1b[4mC"},
     .From = {.Column = 79, .Lettered = true},
     .Column = 2,
     .Row = 2,
     .Attribute = 0x09,
     .Changed = {{79, 1, "AB", 0x0F}, {1, 2, "C", 0x09}}},
    {.Name = "raw TAB is a glyph", .Writes = {"\t"}, .Column = 2, .Changed = {{1, 1, "\t"}}},
    {.Name = "raw Ctrl-Z is a glyph and output goes on",
     .Writes = {"AB\x1a" "CD"},
     .Column = 6,
     .Changed = {{1, 1, "AB\x1a" "CD"}}},
    {.Name = "DEL and high bytes are glyphs",
     .Writes = {"\x7f\xdb\xff"},
     .Column = 4,
     .Changed = {{1, 1, "\x7f\xdb\xff"}}},

    // Cursor movement.
    {.Name = "CUF stops at column 80 and leaves the cells",
     .Writes = {"\x1b[99C"},
     .From = {.Lettered = true},
     .Column = 80},
    {.Name = "CUF 0 moves one column", .Writes = {"\x1b[0C"}, .Column = 2},
    {.Name = "CUU stops at row 1",
     .Writes = {"\x1b[9A"},
     .From = {.Column = 5, .Row = 3},
     .Column = 5},
    {.Name = "CUU without a count moves one row",
     .Writes = {"\x1b[A"},
     .From = {.Column = 5, .Row = 3},
     .Column = 5,
     .Row = 2},
    {.Name = "CUB stops at column 1",
     .Writes = {"\x1b[9D"},
     .From = {.Column = 5, .Row = 3},
     .Row = 3},
    {.Name = "CUD stops at row 25 (DOS reaches a hidden row 26)",
     .Writes = {"\x1b[99B"},
     .Row = 25},
    {.Name = "CUD on row 25 never scrolls",
     .Writes = {"\x1b[5B"},
     .From = {.Row = 25, .Lettered = true},
     .Row = 25},
    {.Name = "CUP 0;0 is home", .Writes = {"\x1b[0;0H"}, .From = {.Column = 5, .Row = 5}},
    {.Name = "CUP with a row past 25 is ignored entirely",
     .Writes = {"\x1b[30;200H"},
     .From = {.Column = 10, .Row = 10},
     .Column = 10,
     .Row = 10},
    {.Name = "CUP clamps the column", .Writes = {"\x1b[25;200H"}, .Column = 80, .Row = 25},
    {.Name = "CUP with an empty row parameter", .Writes = {"\x1b[;5H"}, .Column = 5},
    {.Name = "CUP with one parameter takes it as the row", .Writes = {"\x1b[5H"}, .Row = 5},
    {.Name = "HVP is CUP", .Writes = {"\x1b[3;4f"}, .Column = 4, .Row = 3},
    {.Name = "save, move, restore",
     .Writes = {"\x1b[5;10H\x1b[s\x1b[20;70HQ\x1b[uR"},
     .Column = 11,
     .Row = 5,
     .Changed = {{70, 20, "Q"}, {10, 5, "R"}}},
    {.Name = "restore without a save goes home",
     .Writes = {"\x1b[u"},
     .From = {.Column = 30, .Row = 9}},

    // Erasing.
    {.Name = "ED 2 clears in the current attribute and homes",
     .Writes = {"\x1b[44m\x1b[2J"},
     .From = {.Column = 10, .Row = 10, .Lettered = true},
     .Attribute = 0x17,
     .Changed = {{1, 1, Blanks(2000), 0x17}}},
    {.Name = "ED 1 clears the whole screen too",
     .Writes = {"\x1b[1J"},
     .From = {.Column = 10, .Row = 10, .Lettered = true},
     .Changed = {{1, 1, Blanks(2000)}}},
    {.Name = "EL clears from the cursor to column 80",
     .Writes = {"\x1b[41m\x1b[K"},
     .From = {.Column = 10, .Row = 3, .Lettered = true},
     .Column = 10,
     .Row = 3,
     .Attribute = 0x47,
     .Changed = {{10, 3, Blanks(71), 0x47}}},

    // Attributes.
    {.Name = "SGR bold, blink, white on blue", .Writes = {"\x1b[1;5;37;44m"}, .Attribute = 0x9F},
    {.Name = "SGR 7 is black on white with bold kept, not a swap",
     .Writes = {"\x1b[1;33;44m\x1b[7m"},
     .Attribute = 0x78},
    {.Name = "bold survives conceal", .Writes = {"\x1b[1;33;44m\x1b[8m"}, .Attribute = 0x08},
    {.Name = "blink survives conceal", .Writes = {"\x1b[5;31;42m\x1b[8m"}, .Attribute = 0x80},
    {.Name = "underline is a blue foreground", .Writes = {"\x1b[1;32m\x1b[4m"}, .Attribute = 0x09},
    {.Name = "SGR without parameters resets",
     .Writes = {"\x1b[1;31;44mX\x1b[mY"},
     .Column = 3,
     .Changed = {{1, 1, "X", 0x1C}, {2, 1, "Y"}}},
    {.Name = "a sequence in 8 writes acts as one",
     .Writes = {"\x1b", "[", "1", ";", "3", "4", "m", "X"},
     .Column = 2,
     .Attribute = 0x09,
     .Changed = {{1, 1, "X", 0x09}}},
    {.Name = "all 40 SGR codes in order", .Writes = {AllSgrUpTo40()}, .Attribute = 0x8F},
    {.Name = "unknown SGR codes change nothing",
     .Writes = {"\x1b[1;2;3;6;9;22;27;39;49;90;107m"},
     .Attribute = 0x0F},
    {.Name = "= and ? are skipped inside parameters", .Writes = {"\x1b[3?1m"}, .Attribute = 0x04},

    // Parameter values.
    {.Name = "20 digits saturate", .Writes = {"\x1b[99999999999999999999C"}, .Column = 80},
    {.Name = "257 saturates (DOS: 1 column, then a reset)",
     .Writes = {"\x1b[257C", "\x1b[256m"},
     .From = {.Sgr = "1;33;44"},
     .Column = 80,
     .Attribute = 0x1E},
    {.Name = "300 saturates (DOS: 44)", .Writes = {"\x1b[300C"}, .Column = 80},
    {.Name = "286 is ignored (DOS: 30)",
     .Writes = {"\x1b[286m"},
     .From = {.Sgr = "1;33;44"},
     .Attribute = 0x1E},

    // Sequences that do nothing.
    {.Name = "DSR replies nothing", .Writes = {"\x1b[6n"}},
    {.Name = "DSR, CPR, key reassignment and q are consumed",
     .Writes = {"\x1b[5n\x1b[12;40R\x1b[0;68;\"dir\";13p\x1b[1q"},
     .From = {.Lettered = true}},
    {.Name = "modes 25 and 33 are no-ops",
     .Writes = {"\x1b[?25l", "\x1b[?33h", "\x1b[=20h"},
     .From = {.Lettered = true}},

    // Broken and unknown sequences.
    {.Name = "ESC before a non-[ byte is dropped",
     .Writes = {"\x1b" "A"},
     .Column = 2,
     .Changed = {{1, 1, "A"}}},
    {.Name = "ESC ESC [ starts a sequence",
     .Writes = {"\x1b\x1b[1mX"},
     .Column = 2,
     .Attribute = 0x0F,
     .Changed = {{1, 1, "X", 0x0F}}},
    {.Name = "ESC CR is a plain CR",
     .Writes = {"\x1b\r"},
     .From = {.Column = 9, .Row = 4},
     .Row = 4},
    {.Name = "an unknown final byte is drawn",
     .Writes = {"\x1b[5X"},
     .Column = 2,
     .Changed = {{1, 1, "X"}}},
    {.Name = "ESC in parameters is drawn and starts nothing",
     .Writes = {"\x1b[\x1b[0m"},
     .Column = 5,
     .Changed = {{1, 1, "\x1b[0m"}}},
    {.Name = "final bytes are case-sensitive",
     .Writes = {"\x1b[2j"},
     .Column = 2,
     .Changed = {{1, 1, "j"}}},
    {.Name = "CR ends a sequence and acts",
     .Writes = {"\x1b[12\r"},
     .From = {.Column = 9, .Row = 4},
     .Row = 4},
    {.Name = "BEL ends a sequence and rings",
     .Writes = {"\x1b[5\aX"},
     .Column = 2,
     .Changed = {{1, 1, "X"}},
     .Bells = 1},
    {.Name = "a high byte ends a sequence and is drawn",
     .Writes = {"\x1b[1\xdb"},
     .Column = 2,
     .Changed = {{1, 1, "\xdb"}}},

    // Quoted strings.
    {.Name = "a string swallows CR LF and p is ignored",
     .Writes = {"\x1b[\"x\r\n\"pZ"},
     .From = {.Column = 4, .Row = 4},
     .Column = 5,
     .Row = 4,
     .Changed = {{4, 4, "Z"}}},
    {.Name = "string bytes are parameters",
     .Writes = {"\x1b['a\"b'mX"},
     .Column = 2,
     .Attribute = 0x01,
     .Changed = {{1, 1, "X", 0x01}}},
    {.Name = "ESC inside a string is a parameter",
     .Writes = {"\x1b[\"\x1b\"mX"},
     .Column = 2,
     .Changed = {{1, 1, "X"}}},
    {.Name = "an empty string adds no parameter", .Writes = {"\x1b[1;\"\"32m"}, .Attribute = 0x0A},
    {.Name = "an unterminated string swallows all later output",
     .Writes = {"\x1b[\"abc\r\n", "XYZ\x1b[2J"},
     .From = {.Lettered = true}},

    // Wrap control and mode sets.
    {.Name = "wrap off keeps the last glyph in column 80",
     .Writes = {"\x1b[?7l" + Numbered(85)},
     .Column = 80,
     .Changed = {{1, 1, Numbered(79)}, {80, 1, Numbered(85).substr(84)}}},
    {.Name = "wrap on again wraps from column 80",
     .Writes = {"\x1b[=7l" + Numbered(85), "\x1b[7hXY"},
     .Column = 2,
     .Row = 2,
     .Changed = {{1, 1, Numbered(79) + "X"}, {1, 2, "Y"}}},
    {.Name = "a mode set blanks in 07h, homes, keeps the attribute",
     .Writes = {"\x1b[=3h"},
     .From = {.Column = 5, .Row = 5, .Sgr = "44", .Lettered = true, .Drawn = {{5, 5, "X", 0x17}}},
     .Attribute = 0x17,
     .Changed = {{1, 1, Blanks(2000)}}},
    {.Name = "bare h and l are mode 0",
     .Writes = {"\x1b[lA\x1b[h"},
     .From = {.Column = 5, .Row = 5, .Lettered = true},
     .Changed = {{1, 1, Blanks(2000)}}},
    {.Name = "mode 13 with l also blanks",
     .Writes = {"\x1b[=13l"},
     .From = {.Column = 5, .Row = 5, .Lettered = true},
     .Changed = {{1, 1, Blanks(2000)}}},
    {.Name = "a mode set keeps the saved position and the wrap flag",
     .Writes = {"\x1b[5;5H\x1b[s\x1b[?7l\x1b[=3h\x1b[u" + Numbered(80)},
     .Column = 80,
     .Row = 5,
     .Changed = {{5, 5, Numbered(75) + Numbered(80).substr(79)}}},

    // DOS's cooked layer.
    {.Name = "cooked TAB goes to the next multiple of 8",
     .Writes = {"A\tB"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, "A" + Blanks(7) + "B"}}},
    {.Name = "cooked TAB counts the sequence bytes",
     .Writes = {"\x1b[1mA\tB"},
     .Via = Entry::Cooked,
     .Column = 7,
     .Attribute = 0x0F,
     .Changed = {{1, 1, "A" + Blanks(4) + "B", 0x0F}}},
    {.Name = "cooked Ctrl-Z ends the call",
     .Writes = {"AB\x1a" "CD"},
     .Via = Entry::Cooked,
     .Column = 3,
     .Changed = {{1, 1, "AB"}}},
    {.Name = "cooked CR resets the tab counter",
     .Writes = {"ABC\r\tX"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, Blanks(8) + "X"}}},
    {.Name = "cooked LF does not reset the tab counter",
     .Writes = {"ABC\n\tX"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Row = 2,
     .Changed = {{1, 1, "ABC"}, {4, 2, Blanks(5) + "X"}}},
    {.Name = "cooked BS counts back even in column 1",
     .Writes = {"\b\tX"},
     .Via = Entry::Cooked,
     .Column = 3,
     .Changed = {{1, 1, " X"}}},
    {.Name = "cooked DEL does not count, high bytes do",
     .Writes = {"\x7f\tX\r\xdb\tY"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, "\xdb" + Blanks(7) + "Y"}, {10, 1, "X"}}},
    {.Name = "cooked CR in the middle of a long line resets the counter",
     .Writes = {std::string(20, 'A') + "\r" + std::string(13, 'B') + "\tX"},
     .Via = Entry::Cooked,
     .Column = 18,
     .Changed = {{1, 1, std::string(13, 'B') + Blanks(3) + "X" + std::string(3, 'A')}}},
    {.Name = "cooked long line: sequence bytes and high bytes count, ESC does not",
     .Writes = {"\x1b[1;31m" + std::string(17, '\xdb') + "\tX"},
     .Via = Entry::Cooked,
     .Column = 20,
     .Attribute = 0x0C,
     .Changed = {{1, 1, std::string(17, '\xdb') + " X", 0x0C}}},
    {.Name = "cooked long line with a BS and a DEL",
     .Writes = {std::string(12, 'A') + "\b" + std::string(10, 'C') + "\x7f" + "\tX"},
     .Via = Entry::Cooked,
     .Column = 27,
     .Changed = {{1, 1, std::string(11, 'A') + std::string(10, 'C') + "\x7f" + Blanks(3) + "X"}}},
    {.Name = "cooked: 1501 bytes without a CR in one write still count",
     .Writes = {std::string(1501, 'A') + "\tX"},
     .Via = Entry::Cooked,
     .Column = 66,
     .Row = 19,
     .Changed = {{1, 1, std::string(1501, 'A') + Blanks(3) + "X"}}},
    {.Name = "cooked: 1501 bytes without a CR over several writes still count",
     .Writes = {std::string(700, 'A'), std::string(400, 'A'), std::string(401, 'A'), "\tX"},
     .Via = Entry::Cooked,
     .Column = 66,
     .Row = 19,
     .Changed = {{1, 1, std::string(1501, 'A') + Blanks(3) + "X"}}},
    {.Name = "cooked TAB spaces wrap, the counter ignores the cursor",
     .Writes = {"\tX"},
     .Via = Entry::Cooked,
     .From = {.Column = 78, .Sgr = "44"},
     .Column = 7,
     .Row = 2,
     .Attribute = 0x17,
     .Changed = {{78, 1, Blanks(8) + "X", 0x17}}},
    {.Name = "cooked TAB inside a sequence ends it as spaces",
     .Writes = {"\x1b[1\tm"},
     .Via = Entry::Cooked,
     .Column = 8,
     .Changed = {{1, 1, Blanks(6) + "m"}}},
    {.Name = "cooked TAB after a lone ESC: the first space drops the ESC",
     .Writes = {"\x1b\tX"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, Blanks(8) + "X"}}},
    {.Name = "cooked Ctrl-Z inside a quoted string ends the call, the string goes on in the next",
     .Writes = {"\x1b[\"a\x1a" "b\"pY", "\"pX"},
     .Via = Entry::Cooked,
     .Column = 2,
     .Changed = {{1, 1, "X"}}},
    {.Name = "cooked Ctrl-Z inside a sequence ends the call, the sequence goes on in the next",
     .Writes = {"\x1b[1\x1a" "5m", "mA"},
     .Via = Entry::Cooked,
     .Column = 2,
     .Attribute = 0x0F,
     .Changed = {{1, 1, "A", 0x0F}}},
    {.Name = "cooked sequence split over calls",
     .Writes = {"\x1b", "[1m", "A", "\tB"},
     .Via = Entry::Cooked,
     .Column = 7,
     .Attribute = 0x0F,
     .Changed = {{1, 1, "A" + Blanks(4) + "B", 0x0F}}},
    {.Name = "cooked tab counter persists across calls",
     .Writes = {"ABC", "\tX"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, "ABC" + Blanks(5) + "X"}}},
    {.Name = "cooked Ctrl-Z drops only the rest of its own call, uncounted",
     .Writes = {"AB\x1a" "CDE", "\tX"},
     .Via = Entry::Cooked,
     .Column = 10,
     .Changed = {{1, 1, "AB" + Blanks(6) + "X"}}},
};
// clang-format on

std::string Joined(const std::vector<std::string>& writes)
{
    // Drops the boundaries between a case's writes so that new ones can be chosen.
    std::string all;
    for (const std::string& bytes : writes) {
        all += bytes;
    }
    return all;
}

// Runs the table with each case's own write boundaries. This is the only run for the cooked cases
// that contain Ctrl-Z.
TEST_F(AnsiDriverTest, CasesAsWritten)
{
    for (const Case& c : Cases) {
        // The trace names the case in a failure, which would otherwise point only into Check.
        SCOPED_TRACE(c.Name);
        Check(c, c.Writes);
    }
}

// The parser keeps its state between calls, so wherever the input is cut the result is the
// same. A cooked Ctrl-Z is the one exception: it ends its own call only.
TEST_F(AnsiDriverTest, CasesCutAtEveryByteAct)
{
    for (const Case& c : Cases) {
        std::string all = Joined(c.Writes);
        // AB Ctrl-Z CD in one cooked call draws AB, but cut after the Ctrl-Z the second call would
        // draw CD as well. A raw Ctrl-Z is an ordinary glyph, so raw cases are still cut.
        if (c.Via == Entry::Cooked && all.find('\x1a') != std::string::npos) {
            continue;
        }
        // Both pieces are non-empty, so n bytes give n - 1 runs: the cases with 1501 letters, a
        // TAB and an X have 1503 bytes and run 1502 times here. A case of a single byte gets no
        // run from this loop.
        for (std::size_t cut = 1; cut < all.size(); ++cut) {
            SCOPED_TRACE(std::string(c.Name) + ", cut after byte " + std::to_string(cut));
            // Check resets everything itself, so the runs do not affect one another.
            Check(c, {all.substr(0, cut), all.substr(cut)});
        }
        std::vector<std::string> bytes;
        for (char byte : all) {
            // Makes a string of length 1 whatever the byte is, so NUL is kept as a write of its
            // own.
            bytes.emplace_back(1, byte);
        }
        // The trace of the cut loop ended with its scope, so a failure from here on carries only
        // this label.
        SCOPED_TRACE(std::string(c.Name) + ", one byte a call");
        Check(c, bytes);
    }
}

// Each case puts the deciding parameter just inside or just past the limit and reads the outcome
// from the colour of an X. A bold 0Fh means the 1 took effect; 07h means it was dropped, or that
// only zeros were left.
TEST_F(AnsiDriverTest, TheFirst256ParametersCountAndLaterOnesAreDropped)
{
    struct Long {
        const char* Name;
        std::string Input;
        std::uint8_t Attribute;
    };
    // 255 zeros leave the 1 as the 256th parameter, which counts; one more zero pushes it out. In
    // the row of 100000 the closing 0 and 5 are both dropped, so the attribute stays bold without
    // a reset or blink. Each byte of a string is a parameter: 'a' is 97, an unknown code that
    // changes nothing but still takes up a place.
    const std::vector<Long> cases = {
        {"1 as the 256th parameter",       "\x1b[" + Repeat("0;",      255) + "1m", 0x0F},
        {"1 as the 257th parameter",       "\x1b[" + Repeat("0;",      256) + "1m", 0x07},
        {       "100000 parameters",       "\x1b[" + Repeat("1;", 100000) + "0;5m", 0x0F},
        { "255 string bytes then 1", "\x1b[\"" + std::string(255,   'a') + "\";1m", 0x0F},
        { "256 string bytes then 1", "\x1b[\"" + std::string(256,   'a') + "\";1m", 0x07},
    };
    for (const Long& c : cases) {
        SCOPED_TRACE(c.Name);
        // These cases do not go through Check, so they reset the console and the driver here;
        // sounds play no part.
        Pc = PcConsole{};
        ResetAnsiDriver();
        // The X shows the attribute in force after the sequence.
        Write(Entry::Raw, c.Input + "X");
        // Had any byte of the sequence been drawn, the X would stand further to the right.
        EXPECT_EQ(CharacterAt(1, 1), 'X');  // the whole sequence was consumed
        EXPECT_EQ(AttributeAt(1, 1), c.Attribute);
        EXPECT_EQ(Pc.CursorColumn, 2);
    }
}

TEST_F(AnsiDriverTest, RowsScrolledOffTheTopGoToTheSink)
{
    std::vector<std::uint8_t> rows;
    Pc.ScrolledOffRows = &rows;
    // One line feed after the text and 23 more take the cursor from row 1 to row 25 without a
    // scroll, so the sink must still be empty.
    Write(Entry::Raw, "\x1b[1;31mtop\r\n\x1b[0m" + Repeat("\n", 23));
    EXPECT_TRUE(rows.empty());
    // On row 25 both line feeds scroll, handing over rows 1 and 2: 320 bytes.
    Write(Entry::Raw, "\n\n");
    ASSERT_EQ(rows.size(), 2u * RowBytes);
    EXPECT_EQ(rows[0], 't');
    // Bold 08h plus red, which is 04h in a PC attribute. The sink gets attributes as well as
    // glyphs.
    EXPECT_EQ(rows[1], 0x0C);
    // Byte 6 is the fourth cell, just after "top", still blank in the 07h it had from the start.
    EXPECT_EQ(rows[6], ' ');
    EXPECT_EQ(rows[7], 0x07);
    // The second row handed over follows the first directly, 160 bytes on, and was never written
    // to.
    EXPECT_EQ(rows[RowBytes], ' ');
}

// A write that scrolls more than a whole screen still hands every row over, in order.
TEST_F(AnsiDriverTest, RowsScrolledOffInOneWriteReachTheSinkInOrder)
{
    std::string lines;
    // One glyph a line, from '!' to '\', tells the lines apart. None of them is a TAB or Ctrl-Z,
    // so the cooked layer passes them on unchanged.
    for (int i = 0; i < 60; ++i) {
        lines += std::string(1, static_cast<char>('!' + i)) + "\r\n";
    }
    std::vector<std::uint8_t> rows;
    Pc.ScrolledOffRows = &rows;
    Write(Entry::Cooked, lines);
    Pc.ScrolledOffRows = nullptr;
    // The first 24 of the 60 line feeds only bring the cursor down to row 25; the other 36 scroll.
    ASSERT_EQ(rows.size(), 36u * RowBytes);
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(rows[i * RowBytes], '!' + i) << "row " << i;
    }
    // The last line was written on row 25 and moved up once by its own line feed.
    EXPECT_EQ(CharacterAt(1, 24), '!' + 59);
}

// Wherever a sequence stands, ending it leaves the next byte to be drawn as text, in the
// colours, wrap setting and saved position of before.
TEST_F(AnsiDriverTest, EndingASequenceGoesBackToText)
{
    // Covers no sequence at all, a lone ESC, an opened sequence, half-read parameters, a string
    // left open, a string already closed, and an ESC among the parameters. That last one is drawn
    // as a glyph and leaves the parser in plain text.
    for (const char* open :
         {"", "\x1b", "\x1b[", "\x1b[12;3", "\x1b[\"abc\r\n", "\x1b['a'", "\x1b[\x1b"}) {
        SCOPED_TRACE(testing::PrintToString(open));
        // Called by hand so that each opening starts from a fresh console and driver, not from
        // what the previous round left.
        VeskTest::SetUp();
        // Sets everything that has to survive: bold white on blue (1Fh), wrap off, and (78,3) as
        // the saved position.
        Write(Entry::Raw, "\x1b[1;44m\x1b[?7l\x1b[3;78H\x1b[s");
        Write(Entry::Raw, open);
        // Read after the opening, because the last one draws its ESC in column 78 and moves the
        // cursor to 79.
        int column = Pc.CursorColumn;
        int row = Pc.CursorRow;
        EndAnsiSequence();
        // The restore at the end shows whether the saved position was kept.
        Write(Entry::Raw, "XYZ\x1b[u");
        EXPECT_EQ(CharacterAt(column, row), 'X');
        EXPECT_EQ(AttributeAt(column, row), 0x1F);
        // From column 78 the three letters fill 78 to 80. After the drawn ESC they start at 79, so
        // Z replaces Y in column 80; with wrap on it would have gone to the next row.
        EXPECT_EQ(CharacterAt(80, row), 'Z');  // wrap still off
        EXPECT_EQ(Pc.CursorColumn, 78);
        EXPECT_EQ(Pc.CursorRow, 3);
    }
}

TEST_F(AnsiDriverTest, ResetGivesThePowerOnState)
{
    // Moves each piece of driver state off its default: attribute, saved position and wrap here,
    // then the tab counter and an open sequence through the cooked write below.
    Write(Entry::Raw, "\x1b[1;44m\x1b[10;10H\x1b[s\x1b[?7l");
    Write(Entry::Cooked, "ABC\x1b[");
    ResetAnsiDriver();
    // The console is replaced as well, so anything left over could only come from the driver.
    Pc = PcConsole{};
    // One write probes all of it: the restore tests the saved position, 80 letters and a B test
    // the wrap, and the TAB tests the counter.
    Write(Entry::Cooked, "\x1b[u" + std::string(80, 'A') + "B\tC");
    EXPECT_EQ(AttributeAt(1, 1), 0x07);  // attribute 07h, no sequence under way
    EXPECT_EQ(CharacterAt(1, 2), 'B');   // wrap on, saved position (1,1)
    // The tab counter starts at 0 and has seen "[u", 80 A and B: 83 bytes, so 5 spaces.
    EXPECT_EQ(CharacterAt(6, 2), ' ');
    // B is in column 1 and the spaces in 2 to 6, which puts C in 7. Had the 4 bytes ABC[ still
    // been counted, the total would be 87, with one space and C in column 3.
    EXPECT_EQ(CharacterAt(7, 2), 'C');
}

}  // namespace
