/*
 * Writes RGB colours as SGR parameters, first reducing them to a palette entry where the depth
 * needs it. AppendColours frames the sequence and AppendColourParameters fills in each colour,
 * through NearestXterm256 or NearestVgaColour at the lower depths. Both searches use the same
 * unweighted squared RGB distance. Nothing is remembered between calls, so the caller passes the
 * depth each time.
 */
#include "host/terminal/Colours.h"

#include <algorithm>
#include <array>

namespace {

// CubeStep has the midpoints between these levels built in, so the two must change together.
constexpr std::array<int, 6> CubeLevels = {0, 95, 135, 175, 215, 255};

// The standard VGA text palette.
constexpr TextColours VgaColours = {
    Rgb{0x00, 0x00, 0x00},
    Rgb{0x00, 0x00, 0xAA},
    Rgb{0x00, 0xAA, 0x00},
    Rgb{0x00, 0xAA, 0xAA},
    Rgb{0xAA, 0x00, 0x00},
    Rgb{0xAA, 0x00, 0xAA},
    Rgb{0xAA, 0x55, 0x00},
    Rgb{0xAA, 0xAA, 0xAA},
    Rgb{0x55, 0x55, 0x55},
    Rgb{0x55, 0x55, 0xFF},
    Rgb{0x55, 0xFF, 0x55},
    Rgb{0x55, 0xFF, 0xFF},
    Rgb{0xFF, 0x55, 0x55},
    Rgb{0xFF, 0x55, 0xFF},
    Rgb{0xFF, 0xFF, 0x55},
    Rgb{0xFF, 0xFF, 0xFF}
};

// The channels widen to int before subtracting, so differences may be negative; the largest sum, 3
// * 255 * 255, fits easily.
int DistanceSquared(Rgb a, Rgb b)
{
    int red = a.Red - b.Red;
    int green = a.Green - b.Green;
    int blue = a.Blue - b.Blue;
    return red * red + green * green + blue * blue;
}

// The cube level nearest to a channel value; the levels are 95 apart at first, then 40.
int CubeStep(int value)
{
    if (value < 48) {
        return 0;
    }
    if (value < 115) {
        return 1;
    }
    // From 115 up this rounds to the nearest level: 154 gives 119 / 40 = 2 (135), 155 gives 120 /
    // 40 = 3 (175).
    return (value - 35) / 40;
}

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
    // The size check comes first because the unsigned subtraction would wrap on a shorter text.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

void AppendNumber(std::string& out, int value)
{
    out += std::to_string(value);
}

// The parameters for one colour: `base` is 30 for a foreground, 40 for a background.
void AppendColourParameters(std::string& out, ColourDepth depth, Rgb colour, int base)
{
    switch (depth) {
    case ColourDepth::TrueColour:
        AppendNumber(out, base + 8);
        out += ";2;";
        AppendNumber(out, colour.Red);
        out += ';';
        AppendNumber(out, colour.Green);
        out += ';';
        AppendNumber(out, colour.Blue);
        return;
    case ColourDepth::Xterm256:
        AppendNumber(out, base + 8);
        out += ";5;";
        AppendNumber(out, NearestXterm256(colour));
        return;
    case ColourDepth::Ansi16: {
        int vga = NearestVgaColour(colour);
        // DOS numbers blue as 1 and red as 4; ANSI the other way round.
        int ansi = (vga & 2) | (vga & 1) << 2 | (vga & 4) >> 2;
        // The masks drop the bright bit, which moves the base by 60 instead: bright blue 9 becomes
        // 4, so 94 as a foreground and 104 as a background.
        AppendNumber(out, (vga >= 8 ? base + 60 : base) + ansi);
        return;
    }
    }
}

}  // namespace

const TextColours& StandardTextColours()
{
    return VgaColours;
}

ColourDepth ChooseColourDepth(std::string_view term, std::string_view colorterm, bool in_gnu_screen)
{
    // The terminal's name is tested before COLORTERM, so a 16-colour terminal stays at 16 even
    // when COLORTERM says truecolor.
    if (term == "linux" || term == "ansi" || term == "cons25" || StartsWith(term, "vt") ||
        EndsWith(term, "-16color") || EndsWith(term, "-8color")) {
        return ColourDepth::Ansi16;
    }
    if ((colorterm == "truecolor" || colorterm == "24bit") && !in_gnu_screen) {
        return ColourDepth::TrueColour;
    }
    return ColourDepth::Xterm256;
}

Rgb Xterm256Colour(int index)
{
    if (index >= 232) {
        auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    // Undoes 16 + 36r + 6g + b: 208 leaves 192, so steps 5, 2, 0 and the colour 255, 135, 0. An
    // index below 16 would go negative here and index outside CubeLevels.
    int cube = index - 16;
    return {static_cast<std::uint8_t>(CubeLevels[cube / 36]),
            static_cast<std::uint8_t>(CubeLevels[cube / 6 % 6]),
            static_cast<std::uint8_t>(CubeLevels[cube % 6])};
}

int NearestXterm256(Rgb colour)
{
    int cube = 16 + 36 * CubeStep(colour.Red) + 6 * CubeStep(colour.Green) + CubeStep(colour.Blue);
    // Grey k is 8 + 10k; the nearest k to the mean m is floor((m - 3) / 10), here in thirds
    // so that the mean is not rounded first.
    int sum = colour.Red + colour.Green + colour.Blue;
    // The clamp matters at the bright end: white gives 756 / 30 = 25, past the last grey, 23.
    int grey = 232 + std::clamp((sum - 9) / 30, 0, 23);
    // A tie keeps the cube entry. For 128, 128, 128 the cube offers 135 in each channel but grey
    // 12 matches exactly, so 244 is returned.
    if (DistanceSquared(colour, Xterm256Colour(grey)) <
        DistanceSquared(colour, Xterm256Colour(cube))) {
        return grey;
    }
    return cube;
}

int NearestVgaColour(Rgb colour)
{
    int best = 0;
    for (int index = 1; index < 16; ++index) {
        // The strict comparison leaves a tie with the lower colour number.
        if (DistanceSquared(colour, VgaColours[index]) <
            DistanceSquared(colour, VgaColours[best])) {
            best = index;
        }
    }
    return best;
}

void AppendColours(std::string& out, ColourDepth depth, const Rgb* foreground,
                   const Rgb* background)
{
    // With no parameters the sequence would be ESC[m, which resets every attribute.
    if (foreground == nullptr && background == nullptr) {
        return;
    }
    out += "\x1b[";
    if (foreground != nullptr) {
        AppendColourParameters(out, depth, *foreground, 30);
    }
    if (background != nullptr) {
        if (foreground != nullptr) {
            out += ';';
        }
        AppendColourParameters(out, depth, *background, 40);
    }
    out += 'm';
}
