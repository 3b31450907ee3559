/*
 * Checks the 80 by 25 text console through its own calls and through the state they leave in Pc:
 * the cells of TextScreen, the text attribute, the cursor and the palette. The tests write, move,
 * clear, copy, read keys or change colours, then read the result back as glyphs, attribute bytes
 * or RGB values. Cursor and cell calls count columns and rows from 1, while offsets into
 * TextScreen count bytes from 0, two to a cell with the glyph first. Headless records effects that
 * leave no cell, such as the bell and TakeScreen.
 */
#include "console/TextConsole.h"

#include "Fixture.h"
#include "console/ScreenRoutines.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using TextConsoleTest = VeskTest;

TEST_F(TextConsoleTest, WritingPastColumn80ContinuesOnTheNextRow)
{
    SetCursor(79, 3);
    WriteText("ABC");
    EXPECT_EQ(CharacterAt(79, 3), 'A');
    EXPECT_EQ(CharacterAt(80, 3), 'B');
    EXPECT_EQ(CharacterAt(1, 4), 'C');
    EXPECT_EQ(GetCursorColumn(), 2);
    EXPECT_EQ(GetCursorRow(), 4);
}

TEST_F(TextConsoleTest, LeavingRow25ScrollsWithTheNewRowInTextAttribute)
{
    // Row 1 is there to be lost: one scroll moves row 2 up, so "second" takes the place of "top".
    WriteText("top");
    SetCursor(1, 2);
    WriteText("second");
    SetForeground(14);
    SetBackground(1);
    SetCursor(80, 25);
    WriteText("Z");  // the wrap from (80,25) scrolls
    EXPECT_EQ(ScreenRow(Pc.TextScreen, 1).substr(0, 6), "second");
    EXPECT_EQ(CharacterAt(80, 24), 'Z');
    for (int column = 1; column <= ScreenColumns; ++column) {
        ASSERT_EQ(CharacterAt(column, 25), ' ');
        // Background 1 is the high digit and foreground 14 the low one, 1 * 16 + 14 = 0x1E; the
        // row scrolled in takes this and not the 0x07 of a fresh screen.
        ASSERT_EQ(AttributeAt(column, 25), 0x1E);
    }
    EXPECT_EQ(GetCursorColumn(), 1);
    EXPECT_EQ(GetCursorRow(), 25);
    // On row 25 a line feed has no row to move to, so it scrolls as the wrap did and Z goes from
    // row 24 to row 23.
    WriteText("\n");
    EXPECT_EQ(CharacterAt(80, 23), 'Z');
}

TEST_F(TextConsoleTest, ControlBytesActAndTheRestAreGlyphs)
{
    SetCursor(5, 2);
    // From (5,2): a and b fill columns 5 and 6, BS returns to 6 for X, CR goes to column 1 for Y,
    // and LF drops to row 3 at column 2 for Z. Bytes 0x01 and tab then take a cell each, and BEL
    // takes none, so the cursor ends in column 5.
    WriteText("ab\bX\rY\nZ\x01\t\a");
    EXPECT_EQ(CharacterAt(1, 2), 'Y');
    EXPECT_EQ(CharacterAt(5, 2), 'a');
    EXPECT_EQ(CharacterAt(6, 2), 'X');  // BS moved back over 'b'
    EXPECT_EQ(CharacterAt(2, 3), 'Z');  // LF kept the column
    EXPECT_EQ(CharacterAt(3, 3), 0x01);
    EXPECT_EQ(CharacterAt(4, 3), '\t');
    EXPECT_EQ(GetCursorColumn(), 5);
    ASSERT_EQ(Headless.Sounds.size(), 1u);
    EXPECT_EQ(Headless.Sounds[0].Kind, SoundKind::Bell);
    SetCursor(1, 2);
    // Column 1 is the limit for a backspace; it does not wrap back to the row above.
    WriteText("\b");
    EXPECT_EQ(GetCursorColumn(), 1);
}

TEST_F(TextConsoleTest, NumbersAreDecimalWithoutLeadingBlanks)
{
    WriteNumber(105);
    WriteNumber(-7);
    EXPECT_EQ(ScreenRow(Pc.TextScreen, 1).substr(0, 6), "105-7 ");
}

TEST_F(TextConsoleTest, CursorSetOutsideTheScreenDoesNothing)
{
    struct Case {
        int column, row;
    };
    for (Case c : {
             Case{ 0,  5},
             Case{ 5,  0},
             Case{81,  5},
             Case{ 5, 26},
             Case{-1, -1}
    }) {
        // Each case starts from a known position, so a call that applied only its valid half would
        // show: (5,0) must leave column 7, not 5.
        SetCursor(7, 9);
        SetCursor(c.column, c.row);
        EXPECT_EQ(GetCursorColumn(), 7) << c.column << "," << c.row;
        EXPECT_EQ(GetCursorRow(), 9) << c.column << "," << c.row;
    }
    SetCursor(80, 25);
    EXPECT_EQ(GetCursorColumn(), 80);
    EXPECT_EQ(GetCursorRow(), 25);
}

TEST_F(TextConsoleTest, ForegroundAndBackgroundMaskTheAttribute)
{
    struct Case {
        std::uint8_t start;
        bool foreground;
        int colour;
        std::uint8_t expected;
    };
    // Setting the foreground keeps bits 0x70 and setting the background keeps bits 0x8F.
    // Background 9 on 0x1E is cut to 9 & 7 = 1, which gives 0x0E | 0x10 = 0x1E again.
    const Case cases[] = {
        {0x07,  true, 15, 0x0F},
        {0x7F,  true,  0, 0x70},
        {0x8E,  true,  3, 0x03}, // blink cleared: the mask keeps only the background
        {0x07,  true, 20, 0x84}, // 16 or more blinks, low four bits are the colour
        {0x07,  true, 31, 0x8F},
        {0x8E, false,  7, 0xFE}, // blink and foreground kept
        {0x1E, false,  9, 0x1E}, // only three bits of background
        {0x70, false,  0, 0x00},
    };
    for (const Case& c : cases) {
        Pc.TextAttribute = c.start;
        c.foreground ? SetForeground(c.colour) : SetBackground(c.colour);
        EXPECT_EQ(Pc.TextAttribute, c.expected)
            << std::hex << int(c.start) << (c.foreground ? " fg " : " bg ") << c.colour;
    }
}

TEST_F(TextConsoleTest, ClearsUseTextAttribute)
{
    Pc.TextAttribute = 0x4E;
    SetCursor(78, 7);
    ClearToEndOfLine();
    // Cells not cleared still carry 0x07, so column 77 and the start of row 8 show that the clear
    // begins at the cursor's own cell and stops at column 80.
    EXPECT_EQ(AttributeAt(77, 7), 0x07);
    EXPECT_EQ(AttributeAt(78, 7), 0x4E);
    EXPECT_EQ(AttributeAt(80, 7), 0x4E);
    EXPECT_EQ(AttributeAt(1, 8), 0x07);
    EXPECT_EQ(GetCursorColumn(), 78);
    Pc.TextAttribute = 0x1F;
    ClearScreen();
    EXPECT_EQ(AttributeAt(1, 1), 0x1F);
    EXPECT_EQ(AttributeAt(80, 25), 0x1F);
    EXPECT_EQ(GetCursorColumn(), 1);
    EXPECT_EQ(GetCursorRow(), 1);
}

TEST_F(TextConsoleTest, CellCopiesDropWhatRunsPastTheScreen)
{
    std::array<std::uint8_t, ScreenBytes> picture{};
    picture.fill('#');
    // A picture whose first row lands on row 25: only that row shows.
    CopyToScreen(24 * RowBytes, picture.data(), ScreenBytes);
    // Row 24 ends just before the target offset, so it must stay blank; the picture's other 24
    // rows would land past the screen and are dropped.
    EXPECT_EQ(ScreenRow(Pc.TextScreen, 24), std::string(80, ' '));
    EXPECT_EQ(ScreenRow(Pc.TextScreen, 25), std::string(80, '#'));
    // Wholly below the screen: nothing.
    Pc = PcConsole{};
    CopyToScreen(ScreenBytes, picture.data(), ScreenBytes);
    EXPECT_EQ(Pc.TextScreen, BlankScreen());
    // Copies out of the screen stop at its end too.
    std::array<std::uint8_t, 8> out{};
    // The filler 0xEE marks bytes the copy must not touch. Offset 3998 is the last cell of the
    // 4000-byte screen, so two of the eight bytes asked for are copied and out[2] keeps its
    // filler.
    out.fill(0xEE);
    Pc.TextScreen[3998] = 'Q';
    CopyFromScreen(3998, out.data(), 8);
    EXPECT_EQ(out[0], 'Q');
    EXPECT_EQ(out[2], 0xEE);
}

TEST_F(TextConsoleTest, ExtendedKeysReadAsZeroThenTheScanCode)
{
    // Three keys take four reads, because Down has no character and gives 0 first, then its scan
    // code 80.
    QueueKeys({Key('a', 0x1E), DownKey, EnterKey});
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 0);
    EXPECT_EQ(ReadKey(), 80);
    EXPECT_EQ(ReadKey(), 13);
}

TEST_F(TextConsoleTest, ModeSetBlanksTheScreenAndRestoresPaletteAndCursor)
{
    // Spoils the first cell, the palette, the cursor's visibility and its position, so each check
    // below fails unless the mode set puts that part back.
    Pc.TextScreen[0] = 'X';
    Pc.TextScreen[1] = 0x1F;
    BlackPalette();
    CursorOff();
    SetCursor(10, 10);
    SetTextMode();
    EXPECT_EQ(Pc.TextScreen, BlankScreen());
    EXPECT_EQ(Pc.Palette, StandardPalette());
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(Pc.CursorStart, StandardCursorStart);
    EXPECT_EQ(GetCursorColumn(), 1);
    EXPECT_EQ(std::ranges::count(Headless.Calls, "TakeScreen"), 1);
}

TEST_F(TextConsoleTest, TextColoursGoThroughTheAttributeControllerToTheDac)
{
    // A colour number is not its DAC index: brown, colour 6, sits in entry 0x14 and colour 8 in
    // entry 0x38. Indexing the palette by colour would read the wrong entry for these.
    struct Case {
        int colour;
        int dac_entry;
        std::array<std::uint8_t, 3> rgb;
    };
    const Case cases[] = {
        { 0, 0x00, {0x00, 0x00, 0x00}},
        { 1, 0x01, {0x00, 0x00, 0xAA}},
        { 6, 0x14, {0xAA, 0x55, 0x00}},
        { 7, 0x07, {0xAA, 0xAA, 0xAA}},
        { 8, 0x38, {0x55, 0x55, 0x55}},
        { 9, 0x39, {0x55, 0x55, 0xFF}},
        {14, 0x3E, {0xFF, 0xFF, 0x55}},
        {15, 0x3F, {0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DacEntryOfColour(c.colour), c.dac_entry) << c.colour;
        EXPECT_EQ(ColourRgb(c.colour), c.rgb) << c.colour;
    }
    // A change to DAC entry 20 recolours brown and nothing else.
    SetDacWriteIndex(20);
    // DAC components have 6 bits, so 63 is full intensity and reads back as 255. The three bytes
    // fill the one entry chosen by the write index, which must be set first.
    const std::uint8_t green[] = {0, 63, 0};
    WriteDacBytes(green, 3);
    EXPECT_EQ(ColourRgb(6), (std::array<std::uint8_t, 3>{0, 255, 0}));
    EXPECT_EQ(ColourRgb(4), (std::array<std::uint8_t, 3>{0xAA, 0, 0}));
    BlackPalette();
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(ColourRgb(colour), (std::array<std::uint8_t, 3>{0, 0, 0})) << colour;
    }
}

// The 16 colours after a mode set against a table of the VGA's kept apart from the code's own:
// the DAC entry of each, that entry's 6-bit values and the 8-bit colour they make.
TEST_F(TextConsoleTest, ModeSetColoursAgreeWithTheTableOfTheVga)
{
    std::ifstream table(VESK_SOURCE_DIR "/tests/data/vga-palette.tsv");
    ASSERT_TRUE(table) << "cannot read " VESK_SOURCE_DIR "/tests/data/vga-palette.tsv";
    SetTextMode();
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        int colour = 0;
        unsigned rgb = 0, entry = 0, red = 0, green = 0, blue = 0;
        // The third field is matched but not stored, and sscanf does not count it, so a
        // well-formed row gives exactly 6 conversions.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d\t#%x\t%*[^\t]\tdac_index=%x rgb6=%x,%x,%x", &colour,
                              &rgb, &entry, &red, &green, &blue),
                  6)
            << line;
        SCOPED_TRACE(line);
        EXPECT_EQ(DacEntryOfColour(colour), static_cast<int>(entry));
        // The palette holds three bytes an entry, red, green, blue; entry 0x14 starts at byte 60.
        EXPECT_EQ(Pc.Palette[entry * 3], red);
        EXPECT_EQ(Pc.Palette[entry * 3 + 1], green);
        EXPECT_EQ(Pc.Palette[entry * 3 + 2], blue);
        const std::array<std::uint8_t, 3> expected = {static_cast<std::uint8_t>(rgb >> 16),
                                                      static_cast<std::uint8_t>(rgb >> 8),
                                                      static_cast<std::uint8_t>(rgb)};
        EXPECT_EQ(ColourRgb(colour), expected);
        ++rows;
    }
    // Without this count a table with no data rows would pass, as the loop would check nothing.
    EXPECT_EQ(rows, 16);
}

}  // namespace
