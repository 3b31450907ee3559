#pragma once

// What the terminal shows of the emulated screen, and the bytes that take the terminal from
// the frame it shows to the next one: only the cells that changed, a vertical shift of rows
// as a terminal scroll, the cursor last. No I/O here; the host writes what this appends.

#include "console/TextConsole.h"
#include "host/terminal/Colours.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The cells of `screen` in their colours. With `blink_hidden` the cells with the blink bit
// show their background colour in place of the foreground (the off half of the blink).
void ShowCells(ShownFrame& frame, const ScreenCells& screen, const TextColours& colours,
               bool blink_hidden);

// True when some cell blinks visibly: the blink bit on a glyph whose colours differ.
bool BlinkVisible(const ScreenCells& screen, const TextColours& colours);

// Where the 80x25 screen sits on the terminal.
struct TerminalLayout {
    int Columns = ScreenColumns;  // the terminal's size
    int Rows = ScreenRows;
    int Left = 0;  // cells left of and above the screen, painted black
    int Top = 0;
};

// The screen centred on a terminal of `columns` x `rows` (at least 80 x 25).
TerminalLayout CentredLayout(int columns, int rows);

struct FrameEncoder {
    ColourDepth Depth = ColourDepth::TrueColour;
    bool CursorStyles = true;    // the terminal takes DECSCUSR
    bool AmbiguousWide = false;  // the terminal draws box and block glyphs two cells wide
    // The terminal erases (EL) in the current background, and what it shows of erased cells
    // is what a reader of the screen gets back.
    bool BackColourErase = false;
    TerminalLayout Layout;
};

// What the terminal shows: `Valid` false until a whole frame has been sent.
struct TerminalModel {
    ShownFrame Frame;
    bool Valid = false;
    // The cells of `Frame` as the diff compares them, by row, and a hash of each row: what
    // the frame before left, so that each frame packs only its own cells.
    std::vector<std::uint64_t> PackedCells;
    std::array<std::uint64_t, ScreenRows> RowHashes{};
    std::vector<std::uint64_t> SparePackedCells;  // the next frame's, once they have a place
};

// Appends the bytes that show `next`: everything when `model` is not valid (the border
// included), else only what differs. `model` becomes what the terminal then shows: `next`,
// except that a blank cell keeps whatever foreground the terminal had set when it was
// written (a blank is sent without changing the foreground, unless the cursor is on it).
// Appends nothing when nothing differs; a frame is wrapped in a synchronized update.
void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const FrameEncoder& encoder);
