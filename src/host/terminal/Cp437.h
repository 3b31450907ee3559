#pragma once

// The IBM PC character set as a terminal shows it: each of the 256 glyph bytes as one Unicode
// character, the control range 01h-1Fh and 7Fh included (the VGA draws glyphs there), 00h as
// a blank.

#include <cstdint>
#include <string_view>

char32_t Cp437ToUnicode(std::uint8_t byte);

// The glyph of `byte` encoded as UTF-8 (1 to 3 bytes).
std::string_view Cp437Utf8(std::uint8_t byte);

// True when some terminal may draw the glyph wider than one cell (emoji forms, ambiguous
// width in CJK setups), so that what follows it on the row should be placed explicitly.
// ASCII is always safe; the box-drawing and block ranges are safe unless the terminal draws
// ambiguous-width characters wide (`ambiguous_wide`), as CJK setups do.
bool Cp437WidthRisky(std::uint8_t byte, bool ambiguous_wide);
