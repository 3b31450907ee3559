/*
 * Turns the emulated text screen into 32-bit pixels, repainting just the cells whose look has
 * changed. SizeCells has to run first, since it sizes the mask and pixel buffers that the painting
 * indexes. PaintScreen then reduces each character and attribute pair to a PaintedCell, compares
 * it with the one stored in the painter, and hands differing cells to PaintCell. The rectangle it
 * returns tells the caller which pixels to pass on.
 */
#include "host/web/CellPainter.h"

#include "host/web/CellShapes.h"

#include <algorithm>

namespace {

constexpr std::uint8_t BlinkBit = 0x80;
constexpr int GlyphCount = 256;

bool GlyphIsBlank(std::uint8_t character)
{
    return character == 0x00 || character == ' ' || character == 0xFF;
}

// The cursor's pixel rows in a cell of `cell_height`. The mode's own shapes (lines 0-7) are on
// the 8-line scale of the BIOS, which a VGA stretches to its cell.
void CursorRows(const CursorLook& cursor, int cell_height, std::uint8_t& top, std::uint8_t& bottom)
{
    int start = cursor.StartLine & 0x1F;
    int end = cursor.EndLine & 0x1F;
    int scale = end < 8 ? 8 : 16;
    top = static_cast<std::uint8_t>(std::min(start * cell_height / scale, cell_height));
    bottom = static_cast<std::uint8_t>(std::min((end + 1) * cell_height / scale, cell_height));
}

void PaintCell(CellPainter& painter, int cell, const PaintedCell& look)
{
    const int w = painter.CellWidth;
    const int h = painter.CellHeight;
    const int stride = ScreenColumns * w;
    const int x0 = cell % ScreenColumns * w;
    const int y0 = cell / ScreenColumns * h;
    const std::uint8_t* mask = GlyphMask(painter, look.Character);
    const bool shade = IsShadeGlyph(look.Character);
    // One dot per 16 rows of cell height, so 2 pixels at 32 rows. ShadeLit divides by this, hence
    // the minimum of 1.
    const int unit = std::max(1, h / 16);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* row = painter.Pixels.data() + (y0 + y) * stride + x0;
        if (y >= look.CursorTop && y < look.CursorBottom) {
            std::fill(row, row + w, look.Ink);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            // Shades must bypass the mask: DrawShapeGlyph refuses them, so SizeCells leaves theirs
            // zero.
            bool ink =
                shade ? ShadeLit(look.Character, x0 + x, y0 + y, unit) : mask[y * w + x] != 0;
            row[x] = ink ? look.Ink : look.Background;
        }
    }
}

}  // namespace

void SizeCells(CellPainter& painter, int cell_width, int cell_height)
{
    painter.CellWidth = cell_width;
    painter.CellHeight = cell_height;
    const auto glyph_bytes = static_cast<std::size_t>(cell_width * cell_height);
    painter.Glyphs.assign(glyph_bytes * GlyphCount, 0);
    for (int character = 0; character < GlyphCount; ++character) {
        DrawShapeGlyph(static_cast<std::uint8_t>(character), cell_width, cell_height,
                       GlyphMask(painter, static_cast<std::uint8_t>(character)));
    }
    painter.Pixels.assign(glyph_bytes * ScreenColumns * ScreenRows, PackRgb(0, 0, 0));
    // Shown still describes the old pixels, so without this unchanged cells would stay black.
    painter.Valid = false;
}

std::uint8_t* GlyphMask(CellPainter& painter, std::uint8_t character)
{
    return painter.Glyphs.data() +
           static_cast<std::size_t>(character) * painter.CellWidth * painter.CellHeight;
}

PixelRect PaintScreen(CellPainter& painter, const ScreenCells& screen, const TextColours32& colours,
                      bool blink_hidden, const CursorLook& cursor)
{
    // The bounds start inverted, so the first painted cell sets all four.
    int first_column = ScreenColumns;
    int last_column = -1;
    int first_row = ScreenRows;
    int last_row = -1;
    const int cursor_cell = (cursor.Row - 1) * ScreenColumns + (cursor.Column - 1);
    for (int cell = 0; cell < ScreenColumns * ScreenRows; ++cell) {
        std::uint8_t attribute = screen[static_cast<std::size_t>(cell) * 2 + 1];
        PaintedCell look;
        look.Character = screen[static_cast<std::size_t>(cell) * 2];
        // Attribute 9Eh gives background 1, ink 14 and the blink bit.
        look.Background = colours[(attribute >> 4) & 7];
        bool hidden = blink_hidden && (attribute & BlinkBit) != 0;
        look.Ink = hidden ? look.Background : colours[attribute & 0x0F];
        // This must precede the cursor step, which restores the ink: a glyph blinked off would
        // otherwise reappear around the cursor.
        if (GlyphIsBlank(look.Character) || look.Ink == look.Background) {
            // Nothing of the glyph shows: every such cell looks the same.
            look.Character = ' ';
            look.Ink = look.Background;
        }
        if (cursor.Shown && cell == cursor_cell) {
            look.Ink = colours[attribute & 0x0F];  // the cursor takes the cell's own colour
            CursorRows(cursor, painter.CellHeight, look.CursorTop, look.CursorBottom);
        }
        auto& shown = painter.Shown[static_cast<std::size_t>(cell)];
        // Looks hold final colours, not attributes, so a palette change repaints the cells it
        // affects.
        if (painter.Valid && shown == look) {
            continue;
        }
        shown = look;
        PaintCell(painter, cell, look);
        first_column = std::min(first_column, cell % ScreenColumns);
        last_column = std::max(last_column, cell % ScreenColumns);
        first_row = std::min(first_row, cell / ScreenColumns);
        last_row = std::max(last_row, cell / ScreenColumns);
    }
    painter.Valid = true;
    if (last_row < 0) {
        return {};
    }
    // With 9 x 16 cells, changes in zero-based columns 3 and 10 of row 2 give X 27, Y 32, width
    // 72, height 16.
    return {first_column * painter.CellWidth, first_row * painter.CellHeight,
            (last_column - first_column + 1) * painter.CellWidth,
            (last_row - first_row + 1) * painter.CellHeight};
}

// Ignores the current blink phase, so the answer stays true while the glyphs are hidden.
bool BlinkShows(const ScreenCells& screen, const TextColours32& colours)
{
    for (std::size_t cell = 0; cell < screen.size(); cell += 2) {
        std::uint8_t attribute = screen[cell + 1];
        if ((attribute & BlinkBit) != 0 && !GlyphIsBlank(screen[cell]) &&
            colours[attribute & 0x0F] != colours[(attribute >> 4) & 7]) {
            return true;
        }
    }
    return false;
}
