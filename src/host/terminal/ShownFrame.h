#pragma once

// The model: the emulated screen as the terminal will show it, cell by cell in 24-bit
// colours, and what the terminal shows now. No I/O here.

#include "console/TextConsole.h"
#include "host/terminal/Colours.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

// True for the glyphs that light no pixel of the cell (00h, 20h, FFh): such a cell shows its
// background only, so its foreground colour cannot be seen.
inline bool GlyphIsBlank(std::uint8_t character)
{
    return character == 0x00 || character == ' ' || character == 0xFF;
}

struct ShownCell {
    std::uint8_t Character = ' ';
    Rgb Foreground;
    Rgb Background;
    // The terminal's content here is not known (a row a scroll brought in): never equal.
    bool Unknown = false;
    // Equal when the two look the same: the foreground of a blank glyph does not count.
    bool operator==(const ShownCell& other) const
    {
        return !Unknown && !other.Unknown && Character == other.Character &&
               Background == other.Background &&
               (Foreground == other.Foreground || GlyphIsBlank(Character));
    }
};

// A cell's 8 bytes read as one number, so that cells compare and copy at once. (A copy, not
// std::bit_cast, which the browser build's library lacks.)
inline std::uint64_t CellBits(const ShownCell& cell)
{
    static_assert(sizeof(ShownCell) == sizeof(std::uint64_t));
    std::uint64_t bits = 0;
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
}

enum class CursorStyle {
    Underline,
    Block,
};

struct ShownFrame {
    std::array<ShownCell, ScreenColumns * ScreenRows> Cells{};
    int CursorColumn = 1;  // 1-based, on the emulated screen
    int CursorRow = 1;
    bool CursorShown = false;
    CursorStyle Style = CursorStyle::Underline;
};

// The cell of `frame` at screen row `row` and column `column`, both 0-based.
inline const ShownCell& CellAt(const ShownFrame& frame, int row, int column)
{
    return frame.Cells[static_cast<std::size_t>(row * ScreenColumns + column)];
}

// One cell of the screen, its character and attribute, as the terminal will show it. With
// `blink_hidden` a cell with the blink bit shows its background colour in place of the
// foreground (the off half of the blink). With `solid_blocks` the full block (DBh) is a blank
// on a background of its colour: a terminal that draws the block from its font may leave seams
// between rows and columns, a background fills the cell. Its foreground stays the block's
// colour, in which a cursor over it is drawn, as on the VGA.
ShownCell ShowCell(std::uint8_t character, std::uint8_t attribute, const TextColours& colours,
                   bool blink_hidden, bool solid_blocks);

// The full block, which `solid_blocks` shows as a blank on a background of its colour.
constexpr std::uint8_t FullBlock = 0xDB;

// Where a ShownCell's first byte, its glyph, sits in the 8 bytes read as one number.
constexpr int CharacterShift = std::endian::native == std::endian::little ? 0 : 56;

// Each attribute's cell with no glyph (its colours as ShowCell has them), as the 8 bytes of
// a ShownCell, so that a cell is one look-up and its glyph.
using AttributeLooks = std::array<std::uint64_t, 256>;
void MakeAttributeLooks(AttributeLooks& looks, const TextColours& colours, bool blink_hidden);

// Builds the cells of `frame` from `screen`, each as ShowCell has it; the cursor is left as it
// is. (The host makes its frames row by row, MakeFrameCells in PackedRows.h.)
void BuildShownFrame(ShownFrame& frame, const ScreenCells& screen, const TextColours& colours,
                     bool blink_hidden, bool solid_blocks = false);

// True when some cell has the blink bit in its attribute.
bool AnyBlinkBit(const ScreenCells& screen);

// True when some cell blinks visibly: the blink bit on a glyph whose colours differ.
bool BlinkVisible(const ScreenCells& screen, const TextColours& colours);

// The terminal's cursor shape for the VGA cursor's scan lines `start_line`..`end_line`: a
// block from three lines up, else an underline.
CursorStyle CursorStyleOfShape(std::uint8_t start_line, std::uint8_t end_line);

// What the bytes written so far have left on the terminal: the colours, and the cursor's cell
// (terminal row and column, 0-based, -1 where not known).
struct CursorAndColours {
    bool ColoursKnown = false;
    Rgb Foreground;
    Rgb Background;
    int Row = -1;
    int Column = -1;
};

// What the terminal shows: `Valid` false until a whole frame has been sent.
struct TerminalModel {
    // The cells as a ShownFrame, but stored by rows in the order `PackedOrder` gives (read
    // them with ShownRowCells), so that a scroll moves the order and not the cells; the
    // cursor as a ShownFrame has it.
    ShownFrame Frame;
    bool Valid = false;
    // What the last frame left in force, so that the next one starts from it: nothing else
    // writes to the terminal while frames are shown, and a frame that starts from an invalid
    // model forgets it.
    CursorAndColours Pen;
    int RegionTop = -1;  // the scroll region (DECSTBM), terminal rows; -1 when not known
    int RegionBottom = -1;
    // The cells of `Frame` as the diff compares them, by row, and a hash of each row: what
    // the frame before left, so that each frame packs only its own cells. Kept here, not on
    // the heap, as is everything of the model.
    std::array<std::uint64_t, ScreenColumns * ScreenRows> PackedCells{};
    // Which row of `Frame.Cells` and `PackedCells` holds each row of the shown frame: a
    // scroll moves these, not the cells.
    std::array<std::uint8_t, ScreenRows> PackedOrder = [] {
        std::array<std::uint8_t, ScreenRows> order{};
        for (std::size_t row = 0; row < order.size(); ++row) {
            order[row] = static_cast<std::uint8_t>(row);
        }
        return order;
    }();
    std::array<std::uint64_t, ScreenRows> RowHashes{};
};

// The cells of screen row `row` (0-based) that the terminal shows, as `model` has them.
inline ShownCell* ShownRowCells(TerminalModel& model, int row)
{
    return model.Frame.Cells.data() +
           static_cast<std::size_t>(model.PackedOrder[static_cast<std::size_t>(row)]) *
               ScreenColumns;
}
inline const ShownCell* ShownRowCells(const TerminalModel& model, int row)
{
    return model.Frame.Cells.data() +
           static_cast<std::size_t>(model.PackedOrder[static_cast<std::size_t>(row)]) *
               ScreenColumns;
}
