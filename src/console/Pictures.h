#pragma once

// The artwork the program carries inside itself: the menu picture, the frame of the section
// view and the bars of the position gauge.

#include "console/TextConsole.h"

#include <array>
#include <cstdint>
#include <string_view>

// A picture as the program stores it: columns, rows and the length of the cell data, each
// 16-bit little-endian (80, 25, 4000), then the cells row by row from the top, a CP437
// character byte and its attribute byte each. The program copies only the cells.
constexpr int ScreenImageHeaderBytes = 6;
constexpr int ScreenImageBytes = ScreenImageHeaderBytes + ScreenBytes;
using ScreenImage = std::array<std::uint8_t, ScreenImageBytes>;

// The picture behind the main menu; its label field holds the eight labels' words in 70h.
extern const ScreenImage MenuScreen;
// The picture behind a section view; only rows 1 to 4 are ever shown.
extern const ScreenImage ViewerFrame;

// The cells of a picture, from its row 1, column 1.
inline const std::uint8_t* PictureCells(const ScreenImage& image)
{
    return image.data() + ScreenImageHeaderBytes;
}

// The gauge's bars, indexed 1 to 30 (entry 0 is empty): entry n is n div 2 full blocks (219),
// then a left half block (221) when n is odd, n half cells in all.
constexpr int GaugeBarCount = 30;
extern const std::array<std::string_view, GaugeBarCount + 1> GaugeBars;
