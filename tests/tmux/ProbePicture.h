#pragma once

// The picture vesk-host-probe draws and the tmux tests expect: every glyph byte 00h-FFh and
// every colour pair, no blinking, the cursor at a known place.

#include "console/TextConsole.h"

#include <algorithm>

constexpr int ProbeCursorColumn = 7;  // 1-based
constexpr int ProbeCursorRow = 9;
// Yellow on blue, blinking: the attribute of the second cell in the probe's blink mode.
constexpr std::uint8_t ProbeBlinkAttribute = 0x9E;

// Row and column 0-based.
inline std::uint8_t ProbeCharacter(int row, int column)
{
    return static_cast<std::uint8_t>((row * ScreenColumns + column) % 256);
}

inline std::uint8_t ProbeAttribute(int row, int column)
{
    return static_cast<std::uint8_t>((row * 16 + column * 3) % 128);
}

// The line the probe's scroll mode brings in at the foot: two blanks, yellow text on red,
// then blanks to the end of the row in the same colours.
constexpr char ProbeNewLine[] = "scrolled in, then blank to the end";
constexpr std::uint8_t ProbeNewLineAttribute = 0x4E;

// The picture after the probe's scroll: rows 7 to 25 (1-based) one row up, the new line on
// row 25, the header rows 1 to 5 kept, as the viewer scrolls.
inline void ScrollProbePicture(ScreenCells& cells)
{
    std::copy(cells.begin() + 6 * RowBytes, cells.end(), cells.begin() + 5 * RowBytes);
    for (int column = 0; column < ScreenColumns; ++column) {
        std::size_t at = static_cast<std::size_t>(24 * RowBytes + column * 2);
        int letter = column - 2;
        bool text = letter >= 0 && letter < static_cast<int>(sizeof ProbeNewLine) - 1;
        cells[at] = text ? static_cast<std::uint8_t>(ProbeNewLine[letter]) : ' ';
        cells[at + 1] = ProbeNewLineAttribute;
    }
}

inline void DrawProbePicture(ScreenCells& cells)
{
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            cells[row * RowBytes + column * 2] = ProbeCharacter(row, column);
            cells[row * RowBytes + column * 2 + 1] = ProbeAttribute(row, column);
        }
    }
}
