#pragma once

// From the emulated screen's colours (8-bit RGB out of the VGA DAC) to terminal SGR colour
// parameters, in whichever depth the terminal takes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct Rgb {
    std::uint8_t Red = 0;
    std::uint8_t Green = 0;
    std::uint8_t Blue = 0;
    bool operator==(const Rgb&) const = default;
};

// The 16 text colours, in text colour order (0 black, 1 blue, ... 15 white).
using TextColours = std::array<Rgb, 16>;

// The 16 colours of the standard VGA text palette.
const TextColours& StandardTextColours();

enum class ColourDepth {
    TrueColour,  // SGR 38;2;r;g;b
    Xterm256,    // SGR 38;5;n with n in 16..255 (0..15 are themed by the user)
    Ansi16,      // SGR 30-37, 90-97 and their backgrounds
};

// COLORTERM=truecolor or 24bit gives 24-bit colour, except inside GNU screen (4.x drops
// 24-bit colours; COLORTERM is the outer terminal's); the Linux console and other terminals
// known for 8 or 16 colours get 16; everything else the 256-colour palette.
ColourDepth ChooseColourDepth(std::string_view term, std::string_view colorterm,
                              bool in_gnu_screen);

// The xterm palette entry (16..255) nearest to `colour`: the best of the nearest 6x6x6 cube
// entry and the nearest grey.
int NearestXterm256(Rgb colour);
// The xterm palette's own colour for entry 16..255.
Rgb Xterm256Colour(int index);

// The nearest of the 16 standard VGA text colours, as a text colour number 0..15.
int NearestVgaColour(Rgb colour);

// Appends one SGR sequence that sets the foreground and/or the background.
void AppendColours(std::string& out, ColourDepth depth, const Rgb* foreground,
                   const Rgb* background);
