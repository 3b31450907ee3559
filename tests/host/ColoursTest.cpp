/*
 * Checks how 24-bit colours are reduced to what a terminal can show and written as SGR sequences.
 * The palette tests compare the nearest-entry lookup with known indices and with a brute-force
 * search over the palette. The others cover the choice of depth from the environment and the exact
 * bytes sent in each depth.
 */
#include "host/terminal/Colours.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Leaves out the square root, which would not change which entry is nearest. The differences are
// taken as int, so they may be negative, and the largest sum, 3 * 255 * 255 = 195075, fits.
int DistanceSquared(Rgb a, Rgb b)
{
    int red = a.Red - b.Red;
    int green = a.Green - b.Green;
    int blue = a.Blue - b.Blue;
    return red * red + green * green + blue * blue;
}

TEST(ColoursTest, VgaColoursGoToTheirNearestXtermEntries)
{
    struct Case {
        Rgb Colour;
        int Index;
    };
    // The colour cube has levels 0, 95, 135, 175, 215 and 255 and starts at index 16. Brown AA5500
    // is 170, 85, 0, nearest to levels 3, 1 and 0, so 16 + 36 * 3 + 6 * 1 = 130. The grey AAAAAA
    // goes to the grey ramp instead: 248 is 168 in each channel, closer than the cube's 175.
    const Case cases[] = {
        {{0x00, 0x00, 0x00},  16},
        {{0x00, 0x00, 0xAA},  19},
        {{0x00, 0xAA, 0x00},  34},
        {{0x00, 0xAA, 0xAA},  37},
        {{0xAA, 0x00, 0x00}, 124},
        {{0xAA, 0x00, 0xAA}, 127},
        {{0xAA, 0x55, 0x00}, 130},
        {{0xAA, 0xAA, 0xAA}, 248},
        {{0x55, 0x55, 0x55}, 240},
        {{0x55, 0x55, 0xFF},  63},
        {{0x55, 0xFF, 0x55},  83},
        {{0x55, 0xFF, 0xFF},  87},
        {{0xFF, 0x55, 0x55}, 203},
        {{0xFF, 0x55, 0xFF}, 207},
        {{0xFF, 0xFF, 0x55}, 227},
        {{0xFF, 0xFF, 0xFF}, 231},
    };
    for (const Case& c : cases) {
        // The casts print numbers; a std::uint8_t would be streamed as a character.
        EXPECT_EQ(NearestXterm256(c.Colour), c.Index)
            << int(c.Colour.Red) << "," << int(c.Colour.Green) << "," << int(c.Colour.Blue);
    }
}

TEST(ColoursTest, NearestXtermEntryIsAsNearAsAFullSearchAndNeverASystemColour)
{
    // Steps of 5 include both 0 and 255, giving 52 values a channel and 140608 colours.
    for (int red = 0; red < 256; red += 5) {
        for (int green = 0; green < 256; green += 5) {
            for (int blue = 0; blue < 256; blue += 5) {
                Rgb colour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                           static_cast<std::uint8_t>(blue)};
                // The search begins at 16 because entries 0 to 15 are the system colours, which
                // users can redefine.
                int best = DistanceSquared(colour, Xterm256Colour(16));
                for (int index = 17; index < 256; ++index) {
                    best = std::min(best, DistanceSquared(colour, Xterm256Colour(index)));
                }
                int chosen = NearestXterm256(colour);
                ASSERT_GE(chosen, 16);
                // Distances are compared, not indices, because entries can tie: 115, 0, 0 is 20
                // away from both 52 (95, 0, 0) and 88 (135, 0, 0). ASSERT ends the test at the
                // first mismatch rather than reporting thousands.
                ASSERT_EQ(DistanceSquared(colour, Xterm256Colour(chosen)), best)
                    << red << "," << green << "," << blue << " -> " << chosen;
            }
        }
    }
}

TEST(ColoursTest, DepthFollowsColortermTheLinuxConsoleAndGnuScreen)
{
    struct Case {
        const char* Term;
        const char* Colorterm;
        bool InGnuScreen;
        ColourDepth Depth;
    };
    // The Linux console and GNU screen both override a COLORTERM of truecolor. A value such as
    // "yes" does not count as true colour.
    const Case cases[] = {
        {       "xterm-256color", "truecolor", false, ColourDepth::TrueColour},
        {        "tmux-256color",     "24bit", false, ColourDepth::TrueColour},
        {       "xterm-256color",          "", false,   ColourDepth::Xterm256},
        {               "screen",       "yes", false,   ColourDepth::Xterm256},
        {"screen.xterm-256color", "truecolor",  true,   ColourDepth::Xterm256},
        {                "linux", "truecolor", false,     ColourDepth::Ansi16},
        {                "vt220",          "", false,     ColourDepth::Ansi16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseColourDepth(c.Term, c.Colorterm, c.InGnuScreen), c.Depth)
            << c.Term << " " << c.Colorterm;
    }
}

TEST(ColoursTest, SgrInEachDepth)
{
    const Rgb brown{0xAA, 0x55, 0x00};
    const Rgb blue{0x00, 0x00, 0xAA};
    const Rgb light_red{0xFF, 0x55, 0x55};
    // Not a VGA colour: it must be matched to the nearest, cyan 00AAAA, before it can become code
    // 36.
    const Rgb near_cyan{0x10, 0xA0, 0xB0};
    struct Case {
        ColourDepth Depth;
        // A null pointer leaves that half out of the sequence; with both null nothing is written,
        // not even an empty SGR.
        const Rgb* Foreground;
        const Rgb* Background;
        std::string Sgr;
    };
    const Case cases[] = {
        {ColourDepth::TrueColour,     &brown,      &blue, "\x1b[38;2;170;85;0;48;2;0;0;170m"},
        {ColourDepth::TrueColour,    nullptr,      &blue,               "\x1b[48;2;0;0;170m"},
        {  ColourDepth::Xterm256,     &brown,      &blue,           "\x1b[38;5;130;48;5;19m"},
 // DOS blue is ANSI 4, DOS brown ANSI 3 (yellow), bright colours in 90-97.
        {    ColourDepth::Ansi16,      &blue,     &brown,                      "\x1b[34;43m"},
        {    ColourDepth::Ansi16, &light_red,    nullptr,                         "\x1b[91m"},
        {    ColourDepth::Ansi16,    nullptr, &light_red,                        "\x1b[101m"},
        {    ColourDepth::Ansi16, &near_cyan,    nullptr,                         "\x1b[36m"},
        {    ColourDepth::Ansi16,    nullptr,    nullptr,                                 ""},
    };
    for (const Case& c : cases) {
        std::string out;
        AppendColours(out, c.Depth, c.Foreground, c.Background);
        EXPECT_EQ(out, c.Sgr);
    }
}

TEST(ColoursTest, ABlackPaletteIsBlackInEveryDepth)
{
    // Index 16 is the cube's exact black, while the darkest grey, 232, is 8, 8, 8.
    const Rgb black{};
    EXPECT_EQ(NearestXterm256(black), 16);
    EXPECT_EQ(NearestVgaColour(black), 0);
}

}  // namespace
