#pragma once

// The picture vesk-host-probe draws and the tmux tests expect: every glyph byte 00h-FFh and
// every colour pair, no blinking, the cursor at a known place.

#include "console/TextConsole.h"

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

inline void DrawProbePicture(ScreenCells& cells)
{
    for (int row = 0; row < ScreenRows; ++row) {
        for (int column = 0; column < ScreenColumns; ++column) {
            cells[row * RowBytes + column * 2] = ProbeCharacter(row, column);
            cells[row * RowBytes + column * 2 + 1] = ProbeAttribute(row, column);
        }
    }
}
