/*
 * Checks the stored menu and viewer pictures, and the gauge bars, against what the program draws
 * over them. A picture is a short header followed by character and attribute pairs, row by row.
 * Some tests read those cells directly through CellOf; others copy the menu to the emulated text
 * screen, draw on it and compare the result with the picture. The positions matter because labels
 * and gauge are written over cells already in place, so a shifted picture would show as a jump or
 * leftover characters.
 */
#include "console/Pictures.h"

#include "Fixture.h"
#include "core/DataFile.h"

#include <string>

namespace {

using PicturesTest = VeskTest;

constexpr std::uint8_t FullBlock = 0xDB;
constexpr std::uint8_t LeftHalfBlock = 0xDD;
constexpr std::uint8_t LightShade = 0xB0;
constexpr std::uint8_t DarkGrey = 8;
constexpr int LabelColumn = 9;

// The cell of `image` at (column, row), 1-based: its character, then its attribute.
const std::uint8_t* CellOf(const ScreenImage& image, int column, int row)
{
    return PictureCells(image) + (row - 1) * RowBytes + (column - 1) * 2;
}

// The menu picture on the screen, as the menu shows it.
void ShowMenuScreen()
{
    // Only the cells are copied; the header in front of them must not reach the screen.
    CopyToScreen(0, PictureCells(MenuScreen), ScreenBytes);
}

TEST_F(PicturesTest, HeadersGiveColumnsRowsAndCellBytes)
{
    // Three 16-bit numbers, low byte first: 80 columns, 25 rows and 0FA0h = 4000 bytes, which is
    // 80 * 25 * 2.
    const std::uint8_t expected[ScreenImageHeaderBytes] = {80, 0, 25, 0, 0xA0, 0x0F};
    for (const ScreenImage* image : {&MenuScreen, &ViewerFrame}) {
        SCOPED_TRACE(image == &MenuScreen ? "MenuScreen" : "ViewerFrame");
        for (int i = 0; i < ScreenImageHeaderBytes; ++i) {
            EXPECT_EQ((*image)[i], expected[i]) << "header byte " << i;
        }
    }
}

TEST_F(PicturesTest, MenuHoldsEachLabelsWordsWhereTheLabelIsDrawn)
{
    for (const Section& section : SectionTable) {
        // A section's id is also its screen row, and ids follow table order. The loop variable
        // must stay a reference, since the index is worked out from its address.
        int row = static_cast<int>(&section - SectionTable.data()) + FirstSectionId;
        SCOPED_TRACE(std::string(section.Label));
        // The picture may hold something else under a label's leading blanks, so the comparison
        // begins at the first word.
        std::size_t first_word = section.Label.find_first_not_of(' ');
        for (std::size_t i = first_word; i < section.Label.size(); ++i) {
            const std::uint8_t* cell = CellOf(MenuScreen, LabelColumn + static_cast<int>(i), row);
            EXPECT_EQ(cell[0], static_cast<std::uint8_t>(section.Label[i])) << "character " << i;
            EXPECT_EQ(cell[1], 0x70) << "character " << i;
        }
    }
}

// What the menu does to a label: draws it at column 9 of its row, plain (black on light grey,
// 70h) or highlighted (white, 7Fh).
TEST_F(PicturesTest, DrawingALabelChangesOnlyColoursAndLeadingBlanks)
{
    for (int foreground : {0, 15}) {
        for (int row = FirstSectionId; row <= LastSectionId; ++row) {
            std::string_view label = FindSection(row)->Label;
            SCOPED_TRACE(std::string(label) + (foreground == 0 ? " plain" : " highlighted"));
            // Starts from a fresh picture each time, so that the previous label's colours cannot
            // hide or cause a difference.
            ShowMenuScreen();
            SetCursor(LabelColumn, row);
            SetBackground(7);
            SetForeground(foreground);
            WriteText(label);

            // Zero-based cell numbers across the whole screen: column 9 of row 10 would be 9 * 80
            // + 8 = 728. The end is one past the label's last cell.
            int first = (row - 1) * ScreenColumns + LabelColumn - 1;
            int first_word = first + static_cast<int>(label.find_first_not_of(' '));
            int end = first + static_cast<int>(label.size());
            for (int cell = 0; cell < ScreenColumns * ScreenRows; ++cell) {
                const std::uint8_t* before = PictureCells(MenuScreen) + cell * 2;
                const std::uint8_t* after = Pc.TextScreen.data() + cell * 2;
                bool in_label = cell >= first && cell < end;
                // Characters may differ only under the leading blanks. Attributes are checked in
                // every cell, so those blanks must take the label's colour too.
                if (!in_label || cell >= first_word) {
                    EXPECT_EQ(after[0], before[0]) << "character of cell " << cell;
                }
                EXPECT_EQ(after[1], in_label ? 0x70 | foreground : before[1])
                    << "attribute of cell " << cell;
            }
        }
    }
}

TEST_F(PicturesTest, MenuHasItsFrameTitleAndBlankLastRows)
{
    auto expect_frame = [](int column, int row) {
        const std::uint8_t* cell = CellOf(MenuScreen, column, row);
        EXPECT_NE(cell[0], BlankCharacter) << "frame cell " << column << "," << row;
        // Only the foreground half of the attribute is fixed; the background is left open.
        EXPECT_EQ(cell[1] & 0x0F, DarkGrey) << "frame cell " << column << "," << row;
    };
    for (int row = 5; row <= 23; ++row) {
        expect_frame(2, row);
        expect_frame(78, row);
    }
    for (int column = 2; column <= 78; ++column) {
        expect_frame(column, 5);
        expect_frame(column, 23);
    }

    ShowMenuScreen();
    EXPECT_NE(ScreenRow(Pc.TextScreen, 6).find("Choose An Option"), std::string::npos)
        << ScreenRow(Pc.TextScreen, 6);
    for (int row = 24; row <= 25; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            EXPECT_EQ(CharacterAt(column, row), BlankCharacter) << column << "," << row;
            EXPECT_EQ(AttributeAt(column, row), StandardAttribute) << column << "," << row;
        }
    }
}

// The cells of the viewer's frame that the gauge writes over or stands on.
TEST_F(PicturesTest, ViewerFrameHoldsTheGaugeCells)
{
    struct GaugeCell {
        int Column;
        int Row;
        std::uint8_t Character;
        std::uint8_t Attribute;
        // The expected attribute may use only bits set in the mask, or the comparison can never
        // succeed. A mask of 70h fixes the background colour and leaves the foreground free, and a
        // mask of 0 accepts any attribute.
        std::uint8_t AttributeMask;  // the attribute bits that are fixed
        const char* What;
    };
    const GaugeCell cells[] = {
        {53, 2,        '0', 0x7F, 0xFF,               "scale's 0"},
        {54, 2,        '%', 0x7F, 0xFF,               "scale's %"},
        {64, 2,  FullBlock, 0x00, 0x00, "block before the digits"},
        {65, 2,        ' ', 0x70, 0x70,             "first digit"},
        {66, 2,        ' ', 0x70, 0x70,            "second digit"},
        {67, 2,        '%', 0x7F, 0xFF,            "percent sign"},
        {68, 2,        ' ', 0x7F, 0xFF,          "blank after it"},
        {52, 3, LightShade, 0x00, 0x00,            "left end cap"},
        {68, 3, LightShade, 0x00, 0x00,           "right end cap"},
    };
    for (const GaugeCell& c : cells) {
        const std::uint8_t* cell = CellOf(ViewerFrame, c.Column, c.Row);
        EXPECT_EQ(cell[0], c.Character) << c.What;
        EXPECT_EQ(cell[1] & c.AttributeMask, c.Attribute) << c.What;
    }
    // These 15 blank cells between the end caps are the gauge's track. At two half cells each they
    // take 30 steps, so bar 30 fills them exactly.
    for (int column = 53; column <= 67; ++column) {
        const std::uint8_t* cell = CellOf(ViewerFrame, column, 3);
        EXPECT_EQ(cell[0], BlankCharacter) << "track column " << column;
        EXPECT_EQ(cell[1], StandardAttribute) << "track column " << column;
    }
}

TEST_F(PicturesTest, GaugeBarNIsNHalfCells)
{
    for (int n = 0; n <= GaugeBarCount; ++n) {
        // Two steps make one full block, and an odd step adds a left half block. Bar 0 is
        // therefore empty, and bar 29 is 14 full blocks and a half.
        std::string expected(static_cast<std::size_t>(n / 2), static_cast<char>(FullBlock));
        if (n % 2 == 1) {
            expected += static_cast<char>(LeftHalfBlock);
        }
        EXPECT_EQ(GaugeBars[n], expected) << "bar " << n;
    }
    // Spelled out as bytes, so that these two bars are checked without the loop's arithmetic or
    // the named constants.
    EXPECT_EQ(GaugeBars[29], std::string(14, '\xDB') + '\xDD');
    EXPECT_EQ(GaugeBars[30], std::string(15, '\xDB'));
}

}  // namespace
