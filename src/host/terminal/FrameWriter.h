#pragma once

// The writer: the bytes that put cells, colours, scrolls and the cursor on one terminal, for
// what it can do (TerminalCapabilities), keeping track of where its cursor is and which
// colours are in force so that each move and SGR is the shortest. No I/O here; the bytes are
// appended to a string.

#include "host/terminal/Colours.h"
#include "host/terminal/PackedRows.h"
#include "host/terminal/ShownFrame.h"
#include "host/terminal/TerminalCapabilities.h"

#include <array>
#include <cstddef>
#include <string>

// One way to move the cursor, and its length in bytes.
struct CursorMove {
    enum Kind {
        Cup,  // ESC [ row ; column H, or ESC [ row H for the first column
        Cr,   // CR, to the first column
        Cha,  // ESC [ column G
        Cuf,  // ESC [ n C
        Cub,  // ESC [ n D
    };
    Kind How = Cup;
    int Length = 0;
};

// A glyph's UTF-8 bytes and whether a terminal may draw it wide, as the writer reads them
// once a cell, from a table made once.
struct GlyphOut {
    // Its bytes and one more, so that a glyph is copied as four bytes at once.
    char Bytes[4] = {};
    std::uint8_t Length = 0;
    bool Blank = false;  // GlyphIsBlank
    bool Risky = false;  // a terminal may draw it wide (as it takes ambiguous characters)
    // The bits of a cell (CellBits) that it shows: its colours, or its background for a blank.
    std::uint64_t Compared = 0;
};

// Appends the bytes that write cells of `next` and records in the model what they leave there.
class FrameWriter {
  public:
    // Starts from what the frame before left in `model` (its pen and scroll region).
    FrameWriter(std::string& out, const TerminalCapabilities& capabilities, TerminalModel& model,
                const ShownFrame& next, const PackedRows& rows);

    // Sets the colours for a cell; the foreground only when `foreground_shows` (or when the
    // terminal's colours are not known yet). One SGR sequence carries both.
    void SetColours(Rgb foreground, Rgb background, bool foreground_shows)
    {
        bool known = Terminal.ColoursKnown;
        bool new_foreground = !known || (foreground_shows && !(Terminal.Foreground == foreground));
        bool new_background = !known || !(Terminal.Background == background);
        if (!new_foreground && !new_background) {
            return;
        }
        AppendSgr(new_foreground ? &foreground : nullptr, new_background ? &background : nullptr);
        Terminal.ColoursKnown = true;
        Terminal.Foreground = new_foreground ? foreground : Terminal.Foreground;
        Terminal.Background = background;
    }
    // Cells `first`..`last` (inclusive) of screen row `row`.
    void WriteCells(int row, int first, int last);
    // Black blanks from terminal column `first` for `count` cells on `terminal_row`.
    void WriteBorder(int terminal_row, int first, int count);
    // The black around the screen on terminal row `terminal_row`.
    void WriteRowBorder(int terminal_row);
    // Writes the cells of `row` that the terminal does not show as `Next` has them, and the
    // unchanged cells between two of them where rewriting those costs no more than moving
    // the cursor over them.
    void WriteRowChanges(int row);
    // Moves the content of screen rows `top`..`bottom` up (`shift` > 0) or down by `shift`
    // rows: DECSTBM sets them as the scroll region (where the region in force is another;
    // it is left set for the next frame's scroll), and IND at its bottom or RI at its top
    // moves them, the cursor first put on terminal column `column` of that row, where the
    // writing after the scroll starts.
    void Scroll(int top, int bottom, int shift, int column);
    // The first and last columns of `row` that the terminal does not show as `Next` has them;
    // -1 for none.
    int FirstStale(int row) const;
    int LastStale(int row) const;
    // The bytes of the SGR that sets `foreground` (where it shows) and `background` after the
    // colours `from`; 0 when they are in force.
    std::size_t ColourCost(const CursorAndColours& from, Rgb foreground, Rgb background,
                           bool foreground_shows);
    // The same for cell `column` of `row`.
    std::size_t ColourCost(const CursorAndColours& from, int row, int column);
    // The colours in force once cell `column` of `row` has been written after `from`.
    CursorAndColours ColoursAfter(const CursorAndColours& from, int row, int column) const;
    const CursorAndColours& Pen() const
    {
        return Terminal;
    }

  private:
    // AppendColours, from a table of the sequences made lately.
    void AppendSgr(const Rgb* foreground, const Rgb* background);
    // The cursor to a cell of the terminal, both 0-based, by the shortest of CUP, CR, CHA,
    // CUF and CUB that the cursor's known place allows.
    void MoveTo(int terminal_row, int terminal_column);
    // The shortest move to a cell of the terminal from where `from` knows the cursor to be.
    static CursorMove ShortestMove(const CursorAndColours& from, int terminal_row,
                                   int terminal_column);
    bool ForegroundShows(int row, int column) const;
    ColumnSet StaleColumns(int row) const;
    void Advance(int count, bool risky);
    int ErasableTail(int row, const ColumnSet& stale) const;
    void AppendErase(int row, int column);
    void EraseToEnd(int row, int column);
    bool WorthBridging(int row, int first, int last, std::uint64_t pen, int cursor_column) const;
    // The stale cells of a row and where the cells start that an erase gives the terminal
    // (ErasableTail): from that column on, when it leaves more than three cells, EL (3 bytes)
    // costs no more than the cells themselves, after the same move and colours.
    struct RowRuns {
        ColumnSet Stale;
        int Tail = ScreenColumns;
        bool Erases(int column) const
        {
            return column >= Tail && ScreenColumns - column > 3;
        }
    };
    // WriteCells; with `runs`, on from `last` through each gap of unchanged cells worth
    // rewriting (WorthBridging) and the run of stale cells after it, until the erase. Returns
    // the column after the last cell written.
    int WriteRuns(int row, int first, int last, const RowRuns* runs);

    std::string& Out;
    const TerminalCapabilities& Capabilities;
    TerminalModel& Model;
    const ShownFrame& Next;
    const PackedRows& Rows;
    int CursorIndex;             // the cell under a shown cursor, by row, then column; -1 for none
    CursorAndColours& Terminal;  // what the bytes in `Out` leave on the terminal
    const std::array<GlyphOut, 256>* Glyphs;  // each glyph's bytes and width risk
};

// The cursor of `frame` placed and shown, in its shape where the terminal takes one.
void AppendCursor(std::string& out, const ShownFrame& frame, const TerminalCapabilities& terminal);
