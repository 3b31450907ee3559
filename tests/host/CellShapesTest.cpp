#include "host/web/CellShapes.h"

#include "host/web/CellPainter.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Cell sizes in device pixels: the VGA's, twice and three times it, and a phone's small one.
constexpr std::array<std::array<int, 2>, 4> CellSizes = {
    {{9, 16}, {18, 32}, {27, 48}, {5, 9}}
};

std::vector<std::uint8_t> Glyph(std::uint8_t character, int width, int height)
{
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(width * height), 7);
    EXPECT_TRUE(DrawShapeGlyph(character, width, height, mask.data()));
    return mask;
}

enum Side {
    Up,
    Down,
    Left,
    Right
};

// The lit pixels along one edge of a glyph, as a string of 0 and 1.
std::string EdgeOf(const std::vector<std::uint8_t>& mask, int width, int height, Side side)
{
    std::string edge;
    int length = side == Up || side == Down ? width : height;
    for (int i = 0; i < length; ++i) {
        int x = side == Left ? 0 : side == Right ? width - 1 : i;
        int y = side == Up ? 0 : side == Down ? height - 1 : i;
        edge += mask[static_cast<std::size_t>(y * width + x)] ? '1' : '0';
    }
    return edge;
}

int RunsOf(const std::string& edge)
{
    int runs = 0;
    for (std::size_t i = 0; i < edge.size(); ++i) {
        runs += edge[i] == '1' && (i == 0 || edge[i - 1] == '0');
    }
    return runs;
}

// The weights of the four arms (up, down, left, right) a box drawing character's Unicode name
// gives: "LIGHT DOWN AND LEFT", "DOUBLE VERTICAL", "DOWN SINGLE AND LEFT DOUBLE".
std::array<int, 4> ArmsOfName(const std::string& name)
{
    std::istringstream words(name.substr(std::string("BOX DRAWINGS ").size()));
    std::array<int, 4> arms = {0, 0, 0, 0};
    std::vector<Side> pending;
    int weight_for_all = 0;
    bool first = true;
    for (std::string word; words >> word; first = false) {
        if (word == "LIGHT" || (first && word == "DOUBLE")) {
            weight_for_all = word == "LIGHT" ? 1 : 2;
        } else if (word == "SINGLE" || word == "DOUBLE") {
            for (Side side : pending) {
                arms[side] = word == "SINGLE" ? 1 : 2;
            }
            pending.clear();
        } else if (word == "VERTICAL") {
            pending.insert(pending.end(), {Up, Down});
        } else if (word == "HORIZONTAL") {
            pending.insert(pending.end(), {Left, Right});
        } else if (word != "AND") {
            pending.push_back(word == "UP"     ? Up
                              : word == "DOWN" ? Down
                              : word == "LEFT" ? Left
                                               : Right);
        }
    }
    for (Side side : pending) {
        arms[side] = weight_for_all;
    }
    return arms;
}

// Every box drawing glyph reaches each edge its name says, with a single or a double line, and
// leaves the others empty. A line of one weight crosses an edge at the same pixels in every
// glyph, and the same on the opposite edge, so neighbouring glyphs join without a step.
TEST(CellShapesTest, BoxLinesMeetTheirEdgesWhereTheirNamesSay)
{
    std::ifstream table(VESK_SOURCE_DIR "/tests/data/cp437.tsv");
    ASSERT_TRUE(table) << "cannot read " VESK_SOURCE_DIR "/tests/data/cp437.tsv";
    std::map<int, std::string> names;
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string byte, code_point, name;
        std::getline(fields, byte, '\t');
        std::getline(fields, code_point, '\t');
        std::getline(fields, name, '\t');
        if (name.rfind("BOX DRAWINGS ", 0) == 0) {
            names[std::stoi(byte, nullptr, 16)] = name;
        }
    }
    ASSERT_EQ(names.size(), 40u);
    for (auto [width, height] : CellSizes) {
        // Per axis (0 across the top and bottom edges, 1 the sides) and weight, the edges seen.
        std::map<std::pair<int, int>, std::set<std::string>> edges;
        for (const auto& [character, name] : names) {
            auto mask = Glyph(static_cast<std::uint8_t>(character), width, height);
            std::array<int, 4> arms = ArmsOfName(name);
            for (Side side : {Up, Down, Left, Right}) {
                std::string edge = EdgeOf(mask, width, height, side);
                EXPECT_EQ(RunsOf(edge), arms[side])
                    << name << ", " << width << "x" << height << ", side " << side << ": " << edge;
                edges[{side / 2, arms[side]}].insert(edge);
            }
        }
        for (const auto& [axis_weight, seen] : edges) {
            EXPECT_EQ(seen.size(), 1u) << width << "x" << height << ": axis " << axis_weight.first
                                       << " weight " << axis_weight.second;
        }
    }
}

// The lit pixels' 4-connected pieces: how the lines of a glyph join inside the cell.
int PiecesOf(std::vector<std::uint8_t> mask, int width, int height)
{
    int pieces = 0;
    for (int start = 0; start < width * height; ++start) {
        if (mask[static_cast<std::size_t>(start)] != 1) {
            continue;
        }
        ++pieces;
        std::vector<int> stack = {start};
        mask[static_cast<std::size_t>(start)] = 2;
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            int x = at % width;
            int y = at / width;
            for (auto [dx, dy] : {
                     std::pair{ 1,  0},
                     {-1,  0},
                     { 0,  1},
                     { 0, -1}
            }) {
                int nx = x + dx;
                int ny = y + dy;
                if (nx >= 0 && nx < width && ny >= 0 && ny < height &&
                    mask[static_cast<std::size_t>(ny * width + nx)] == 1) {
                    mask[static_cast<std::size_t>(ny * width + nx)] = 2;
                    stack.push_back(ny * width + nx);
                }
            }
        }
    }
    return pieces;
}

// Double lines turn corners as separate inner and outer lines and open where another line
// joins them; a single line that crosses a double one stays whole.
TEST(CellShapesTest, DoubleLinesJoinAsTheirGlyphsShow)
{
    const std::vector<std::pair<std::uint8_t, int>> pieces = {
        {0xC9, 2}, // ╔ outer and inner corner
        {0xBB, 2}, // ╗
        {0xC8, 2}, // ╚
        {0xBC, 2}, // ╝
        {0xCD, 2}, // ═
        {0xBA, 2}, // ║
        {0xCE, 4}, // ╬ four corners
        {0xCB, 3}, // ╦ the top line and two corners
        {0xCC, 3}, // ╠
        {0xD8, 1}, // ╪ the single line crosses both
        {0xD7, 1}, // ╫
        {0xD5, 1}, // ╒ a single line turning into a double one
        {0xD6, 1}, // ╓
        {0xD1, 2}, // ╤ the single line hangs from the lower line only
        {0xC7, 2}, // ╟ the single line leaves from the right line only
        {0xC5, 1}, // ┼
    };
    for (auto [width, height] : CellSizes) {
        for (auto [character, expected] : pieces) {
            EXPECT_EQ(PiecesOf(Glyph(character, width, height), width, height), expected)
                << std::hex << int{character} << std::dec << " at " << width << "x" << height;
        }
    }
}

TEST(CellShapesTest, BlocksFillTheirPartOfTheCellAndShadesTheirShareOfIt)
{
    for (const auto& size : CellSizes) {
        const int width = size[0];
        const int height = size[1];
        auto count = [&](std::uint8_t character, int x0, int y0, int x1, int y1) {
            auto mask = Glyph(character, width, height);
            int lit = 0;
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    lit += mask[static_cast<std::size_t>(y * width + x)];
                }
            }
            return lit;
        };
        const int cell = width * height;
        EXPECT_EQ(count(0xDB, 0, 0, width, height), cell);
        EXPECT_EQ(count(0xDF, 0, 0, width, height / 2), width * (height / 2));  // ▀
        EXPECT_EQ(count(0xDF, 0, 0, width, height), width * (height / 2));
        EXPECT_EQ(count(0xDC, 0, height / 2, width, height), cell - width * (height / 2));  // ▄
        EXPECT_EQ(count(0xDC, 0, 0, width, height), cell - width * (height / 2));
        EXPECT_EQ(count(0xDD, 0, 0, width / 2, height), height * (width / 2));  // ▌
        EXPECT_EQ(count(0xDD, 0, 0, width, height), height * (width / 2));
        EXPECT_EQ(count(0xDE, 0, 0, width, height), cell - height * (width / 2));  // ▐
        // Halves that meet: ▌ and ▐ together are █.
        auto left = Glyph(0xDD, width, height);
        auto right = Glyph(0xDE, width, height);
        for (int i = 0; i < cell; ++i) {
            EXPECT_EQ(left[static_cast<std::size_t>(i)] + right[static_cast<std::size_t>(i)], 1);
        }
    }
    // Over a patch of 4 x 4 cells the shades light a quarter, half and three quarters.
    for (int unit : {1, 2, 3}) {
        const int width = 9 * unit;
        const int height = 16 * unit;
        for (auto [character, quarters] : {
                 std::pair{0xB0, 1},
                 {0xB1, 2},
                 {0xB2, 3}
        }) {
            int lit = 0;
            for (int y = 0; y < 4 * height; ++y) {
                for (int x = 0; x < 4 * width; ++x) {
                    lit += ShadeLit(static_cast<std::uint8_t>(character), x, y, unit);
                }
            }
            EXPECT_EQ(lit * 4, quarters * 16 * width * height) << character << " unit " << unit;
        }
    }
    EXPECT_FALSE(DrawShapeGlyph('A', 9, 16, nullptr));
    EXPECT_FALSE(IsShapeGlyph(0xAF));
    EXPECT_FALSE(IsShapeGlyph(0xE0));
}

// The painter: exact colours, the blink's hidden half, the cursor, and a frame that paints
// only what changed.
TEST(CellPainterTest, PaintsTwoColoursAndOnlyTheCellsThatChanged)
{
    CellPainter painter;
    SizeCells(painter, 9, 16);
    std::fill(painter.Glyphs.begin() + 'A' * 144, painter.Glyphs.begin() + 'A' * 144 + 72, 1);
    TextColours32 colours{};
    for (int colour = 0; colour < 16; ++colour) {
        colours[static_cast<std::size_t>(colour)] =
            PackRgb(static_cast<std::uint8_t>(colour), 1, 2);
    }
    ScreenCells screen = BlankScreen();
    auto put = [&](int column, int row, std::uint8_t character, std::uint8_t attribute) {
        auto at = static_cast<std::size_t>(((row - 1) * ScreenColumns + column - 1) * 2);
        screen[at] = character;
        screen[at + 1] = attribute;
    };
    auto pixel = [&](int x, int y) {
        return painter.Pixels[static_cast<std::size_t>(y * ScreenColumns * 9 + x)];
    };
    put(3, 2, 'A', 0x1E);    // yellow on blue: the upper half of the cell is ink
    put(80, 25, 'A', 0xCF);  // blinking white on red
    CursorLook no_cursor;

    PixelRect whole = PaintScreen(painter, screen, colours, false, no_cursor);
    EXPECT_EQ(whole.Width, 720);
    EXPECT_EQ(whole.Height, 400);
    EXPECT_EQ(pixel(18, 16), colours[14]);
    EXPECT_EQ(pixel(26, 23), colours[14]);
    EXPECT_EQ(pixel(18, 24), colours[1]);
    EXPECT_EQ(pixel(27, 16), colours[0]);
    EXPECT_EQ(pixel(711, 384), colours[15]);
    EXPECT_FALSE(BlinkShows(BlankScreen(), colours));
    EXPECT_TRUE(BlinkShows(screen, colours));

    // Nothing changed: nothing painted.
    EXPECT_EQ(PaintScreen(painter, screen, colours, false, no_cursor).Width, 0);

    // The blink's hidden half repaints the blinking cell alone, in its background (red, the
    // blink bit is not part of it).
    PixelRect blink = PaintScreen(painter, screen, colours, true, no_cursor);
    EXPECT_EQ(blink.X, 711);
    EXPECT_EQ(blink.Y, 384);
    EXPECT_EQ(blink.Width, 9);
    EXPECT_EQ(blink.Height, 16);
    EXPECT_EQ(pixel(711, 384), colours[4]);

    // The cursor, the mode's two lines at the bottom of the cell of the 8-line scale, in the
    // cell's ink.
    CursorLook cursor;
    cursor.Shown = true;
    cursor.Column = 3;
    cursor.Row = 2;
    PixelRect with_cursor = PaintScreen(painter, screen, colours, true, cursor);
    EXPECT_EQ(with_cursor.X, 18);
    EXPECT_EQ(with_cursor.Width, 9);
    EXPECT_EQ(pixel(18, 16 + 11), colours[1]);
    EXPECT_EQ(pixel(18, 16 + 12), colours[14]);
    EXPECT_EQ(pixel(26, 16 + 15), colours[14]);

    // A new palette repaints every cell it changes, here all of them.
    colours[0] = PackRgb(0, 0, 0);
    colours[1] = PackRgb(9, 9, 9);
    PixelRect repainted = PaintScreen(painter, screen, colours, true, cursor);
    EXPECT_EQ(repainted.Width, 720);
    EXPECT_EQ(repainted.Height, 400);
    EXPECT_EQ(pixel(18, 24), PackRgb(9, 9, 9));
}

}  // namespace
