/*
 * Checks the mapping from code page 437 bytes to Unicode, their UTF-8 forms, and which glyphs a
 * terminal may draw at an unexpected width. Hand-picked bytes cover the special cases, and a table
 * read from the source tree covers the full range.
 */
#include "host/terminal/Cp437.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

TEST(Cp437Test, ControlRangeShowsThePcGlyphsAndNulIsBlank)
{
    // Byte 00h becomes an ordinary space, whereas FFh stays a no-break space, so the two blanks
    // remain distinct.
    EXPECT_EQ(Cp437ToUnicode(0x00), U' ');
    EXPECT_EQ(Cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(Cp437ToUnicode(0x1B), U'\u2190');
    EXPECT_EQ(Cp437ToUnicode(0x7F), U'\u2302');
    EXPECT_EQ(Cp437ToUnicode('A'), U'A');
    EXPECT_EQ(Cp437ToUnicode(0xB0), U'\u2591');
    EXPECT_EQ(Cp437ToUnicode(0xDB), U'\u2588');
    EXPECT_EQ(Cp437ToUnicode(0xFF), U'\u00A0');
}

TEST(Cp437Test, Utf8FormsOfOneTwoAndThreeBytes)
{
    EXPECT_EQ(Cp437Utf8('A'), "A");
    EXPECT_EQ(Cp437Utf8(0x82), "\xc3\xa9");      // é
    EXPECT_EQ(Cp437Utf8(0xC4), "\xe2\x94\x80");  // ─
    EXPECT_EQ(Cp437Utf8(0x00), " ");
}

TEST(Cp437Test, OnlyGlyphsOutsideAsciiBoxesAndBlocksAreWidthRisky)
{
    // The second argument says whether the terminal draws ambiguous-width characters two cells
    // wide.
    EXPECT_FALSE(Cp437WidthRisky('A', false));
    EXPECT_FALSE(Cp437WidthRisky(0x00, false));
    EXPECT_FALSE(Cp437WidthRisky(0xC4, false));  // ─
    EXPECT_FALSE(Cp437WidthRisky(0xB1, false));  // ▒
    EXPECT_FALSE(Cp437WidthRisky(0xDB, false));  // █
    EXPECT_TRUE(Cp437WidthRisky(0x01, false));   // ☺, drawn as an emoji by some
    EXPECT_TRUE(Cp437WidthRisky(0x06, false));   // ♠
    EXPECT_TRUE(Cp437WidthRisky(0xE0, false));   // α, ambiguous width
    // Where ambiguous-width characters are wide, so are the box and block glyphs.
    EXPECT_TRUE(Cp437WidthRisky(0xC4, true));
    EXPECT_TRUE(Cp437WidthRisky(0xDB, true));
    EXPECT_FALSE(Cp437WidthRisky('A', true));
}

// Every byte against a table of the glyphs' code points kept apart from the code's own.
TEST(Cp437Test, AgreesWithTheTableOfGlyphs)
{
    // The path is built from a compile-time macro, so the test does not depend on the working
    // directory.
    std::ifstream table(VESK_SOURCE_DIR "/tests/data/cp437.tsv");
    ASSERT_TRUE(table) << "cannot read " VESK_SOURCE_DIR "/tests/data/cp437.tsv";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string byte, code_point;
        std::getline(fields, byte, '\t');
        std::getline(fields, code_point, '\t');
        auto value = static_cast<std::uint8_t>(std::stoi(byte, nullptr, 16));
        // Drops a two-character prefix before reading the hex digits: a field U+2302 is parsed as
        // 2302.
        auto expected = static_cast<char32_t>(std::stoul(code_point.substr(2), nullptr, 16));
        EXPECT_EQ(Cp437ToUnicode(value), expected) << byte;
        ++rows;
    }
    // Without this count, an empty or cut-off table would pass.
    EXPECT_EQ(rows, 256);
}

}  // namespace
