#pragma once

// The emulated screen as pixels, the way the web host shows it: every cell the same size, its
// glyph in exactly two colours (the ink where the glyph's mask is set, the background
// elsewhere), the cells that changed since the last frame painted again and nothing else.
// No I/O: the page puts the pixels on its canvas.

#include "console/TextConsole.h"

#include <array>
#include <cstdint>
#include <vector>

// A colour as the canvas takes it: red, green, blue, alpha in memory order.
constexpr std::uint32_t PackRgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    return red | green << 8 | blue << 16 | 0xFFu << 24;
}

using TextColours32 = std::array<std::uint32_t, 16>;

// What a cell shows, after the blink and the cursor.
struct PaintedCell {
    std::uint8_t Character = 0;
    std::uint32_t Ink = 0;
    std::uint32_t Background = 0;
    std::uint8_t CursorTop = 0;  // pixel rows of the cursor in the cell, none when equal
    std::uint8_t CursorBottom = 0;
    bool operator==(const PaintedCell&) const = default;
};

struct CursorLook {
    bool Shown = false;
    int Column = 1;  // 1-based
    int Row = 1;
    std::uint8_t StartLine = StandardCursorStart;  // scan lines, as the CRTC holds them
    std::uint8_t EndLine = StandardCursorEnd;
};

struct PixelRect {
    int X = 0;
    int Y = 0;
    int Width = 0;
    int Height = 0;
};

struct CellPainter {
    int CellWidth = 0;
    int CellHeight = 0;
    // 256 glyph masks of CellWidth x CellHeight bytes, 1 where the glyph has ink. SizeCells
    // draws the shape glyphs; the others come from the page's font.
    std::vector<std::uint8_t> Glyphs;
    // The whole screen, ScreenColumns * CellWidth pixels a row.
    std::vector<std::uint32_t> Pixels;
    std::array<PaintedCell, ScreenColumns * ScreenRows> Shown{};
    bool Valid = false;  // false: every cell is painted at the next frame
};

// New cell size: the buffers are sized again, the shape glyphs drawn, the font's glyphs
// cleared for the page to fill, and the next frame paints everything.
void SizeCells(CellPainter& painter, int cell_width, int cell_height);

std::uint8_t* GlyphMask(CellPainter& painter, std::uint8_t character);

// Paints the cells of `screen` that look different from the last frame, and returns the
// rectangle around them (empty when none did). In `colours` the 16 text colours as the DAC
// gives them now; with `blink_hidden` the cells with the blink bit show their background
// colour in place of the ink. Background colours are 0-7: bit 7 of the attribute blinks.
PixelRect PaintScreen(CellPainter& painter, const ScreenCells& screen, const TextColours32& colours,
                      bool blink_hidden, const CursorLook& cursor);

// True when some cell blinks visibly: the blink bit on a glyph whose colours differ.
bool BlinkShows(const ScreenCells& screen, const TextColours32& colours);
