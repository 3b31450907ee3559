/*
 * Turns the character and attribute byte of each screen cell into a glyph with two colours, one
 * cell at a time or as a table of looks for all attributes. It also tells whether blinking can
 * change what is seen, and picks a cursor style from its scan lines. ShowCell and
 * MakeAttributeLooks apply the same colour rules and have to stay in step.
 */
#include "host/terminal/ShownFrame.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint8_t BlinkBit = 0x80;

}  // namespace

ShownCell ShowCell(std::uint8_t character, std::uint8_t attribute, const TextColours& colours,
                   bool blink_hidden, bool solid_blocks)
{
    ShownCell shown;
    shown.Character = character;
    // Attribute 0x9E takes background 1 and foreground 14, with the blink bit set; that bit is no
    // part of the background.
    shown.Background = colours[(attribute >> 4) & 7];
    bool hidden = blink_hidden && (attribute & BlinkBit) != 0;
    shown.Foreground = hidden ? shown.Background : colours[attribute & 0x0F];
    // Comes after the blink is settled, so a hidden blinking block turns into a blank of its
    // background colour.
    if (solid_blocks && character == FullBlock) {
        shown.Character = ' ';
        shown.Background = shown.Foreground;
    }
    return shown;
}

void MakeAttributeLooks(AttributeLooks& looks, const TextColours& colours, bool blink_hidden)
{
    static_assert(sizeof(ShownCell) == sizeof(std::uint64_t));
    for (std::size_t attribute = 0; attribute < looks.size(); ++attribute) {
        ShownCell look;
        // Left at zero so that a glyph can be or-ed into the finished number.
        look.Character = 0;
        look.Background = colours[(attribute >> 4) & 7];
        bool hidden = blink_hidden && (attribute & BlinkBit) != 0;
        look.Foreground = hidden ? look.Background : colours[attribute & 0x0F];
        look.Unknown = false;
        looks[attribute] = CellBits(look);
    }
}

void BuildShownFrame(ShownFrame& frame, const ScreenCells& screen, const TextColours& colours,
                     bool blink_hidden, bool solid_blocks)
{
    for (std::size_t cell = 0; cell < frame.Cells.size(); ++cell) {
        frame.Cells[cell] =
            ShowCell(screen[cell * 2], screen[cell * 2 + 1], colours, blink_hidden, solid_blocks);
    }
}

bool AnyBlinkBit(const ScreenCells& screen)
{
    // Most screens have no blink bit at all: 32 bytes at a time tell.
    constexpr std::uint64_t AttributeBlinkBits = 0x8000800080008000;
    std::array<std::uint64_t, 4> any{};
    static_assert(std::tuple_size_v<ScreenCells> % sizeof any == 0);
    for (std::size_t at = 0; at < screen.size(); at += sizeof any) {
        std::array<std::uint64_t, 4> bytes;
        std::memcpy(bytes.data(), screen.data() + at, sizeof bytes);
        for (std::size_t word = 0; word < any.size(); ++word) {
            any[word] |= bytes[word];
        }
    }
    // Attributes are the odd bytes, which on a little-endian machine are the upper half of each
    // 16-bit pair, where the mask has its bits. Other machines check byte by byte below.
    if (std::endian::native == std::endian::little) {
        return ((any[0] | any[1] | any[2] | any[3]) & AttributeBlinkBits) != 0;
    }
    for (std::size_t at = 1; at < screen.size(); at += 2) {
        if ((screen[at] & BlinkBit) != 0) {
            return true;
        }
    }
    return false;
}

bool BlinkVisible(const ScreenCells& screen, const TextColours& colours)
{
    if (!AnyBlinkBit(screen)) {
        return false;
    }
    for (std::size_t cell = 0; cell < screen.size(); cell += 2) {
        std::uint8_t attribute = screen[cell + 1];
        // The phase makes a visible difference only if the glyph draws something and its two
        // colours differ.
        if ((attribute & BlinkBit) != 0 && !GlyphIsBlank(screen[cell]) &&
            !(colours[attribute & 0x0F] == colours[(attribute >> 4) & 7])) {
            return true;
        }
    }
    return false;
}

CursorStyle CursorStyleOfShape(std::uint8_t start_line, std::uint8_t end_line)
{
    int height = (end_line & 0x1F) - (start_line & 0x1F);
    return height >= 3 ? CursorStyle::Block : CursorStyle::Underline;
}
