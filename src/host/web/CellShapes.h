#pragma once

// The glyphs the web host draws as shapes instead of from its font: the shades, the box
// drawing lines and the blocks of the PC character set (B0h to DFh). They fill their cells to
// the edges at the same places in every cell, so that art built of them is seamless.

#include <cstdint>

// True for B0h-B2h (shades), B3h-DAh (box drawing) and DBh-DFh (blocks).
bool IsShapeGlyph(std::uint8_t character);

// True for the three shades, which ShadeLit draws.
bool IsShadeGlyph(std::uint8_t character);

// Draws a box drawing or block glyph into `mask`, `width` x `height` bytes row by row, 1 where
// the glyph has ink. False, with `mask` untouched, for any other character.
bool DrawShapeGlyph(std::uint8_t character, int width, int height, std::uint8_t* mask);

// Whether shade glyph `character` lights the screen's pixel `x`, `y`, counted from the
// screen's corner, when the pattern's dots are `unit` pixels square: the pattern is the
// screen's, not the cell's, so that it runs on from one cell into the next.
bool ShadeLit(std::uint8_t character, int x, int y, int unit);
