#pragma once

// What one terminal can do, as the writer needs to know it, and where the 80x25 screen sits
// on it. Filled in at start-up from the environment and the probe (TerminalKind.h), and on a
// resize.

#include "console/TextConsole.h"
#include "host/terminal/Colours.h"

#include <algorithm>

// Where the 80x25 screen sits on the terminal.
struct TerminalLayout {
    int Columns = ScreenColumns;  // the terminal's size
    int Rows = ScreenRows;
    int Left = 0;  // cells left of and above the screen, painted black
    int Top = 0;
};

// The screen centred on a terminal of `columns` x `rows` (at least 80 x 25).
inline TerminalLayout CentredLayout(int columns, int rows)
{
    TerminalLayout layout;
    layout.Columns = columns;
    layout.Rows = rows;
    layout.Left = std::max(0, (columns - ScreenColumns) / 2);
    layout.Top = std::max(0, (rows - ScreenRows) / 2);
    return layout;
}

struct TerminalCapabilities {
    ColourDepth Depth = ColourDepth::TrueColour;
    bool CursorStyles = true;    // the terminal takes DECSCUSR
    bool AmbiguousWide = false;  // the terminal draws box and block glyphs two cells wide
    // The terminal erases (EL) in the current background, and what it shows of erased cells
    // is what a reader of the screen gets back.
    bool BackColourErase = false;
    // The rows a scroll brings in (IL, DL, IND at the region's foot, RI at its top) come blank
    // in the current background; where not, they are taken as not known and written whole.
    bool ScrollBackColour = false;
    // Full blocks go out as blanks on their colour (ShowCell), where backgrounds take every
    // colour a foreground does: not in 16 colours, where the Linux console and the VT
    // terminals have eight backgrounds.
    bool SolidBlocks = true;
    TerminalLayout Layout;
};
