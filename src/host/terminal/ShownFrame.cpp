#include "host/terminal/ShownFrame.h"

namespace {

constexpr std::uint8_t BlinkBit = 0x80;
constexpr std::uint8_t FullBlock = 0xDB;

}  // namespace

ShownCell ShowCell(std::uint8_t character, std::uint8_t attribute, const TextColours& colours,
                   bool blink_hidden, bool solid_blocks)
{
    ShownCell shown;
    shown.Character = character;
    shown.Background = colours[(attribute >> 4) & 7];
    bool hidden = blink_hidden && (attribute & BlinkBit) != 0;
    shown.Foreground = hidden ? shown.Background : colours[attribute & 0x0F];
    if (solid_blocks && character == FullBlock) {
        shown.Character = ' ';
        shown.Background = shown.Foreground;
    }
    return shown;
}

void BuildShownFrame(ShownFrame& frame, const ScreenCells& screen, const TextColours& colours,
                     bool blink_hidden, bool solid_blocks)
{
    for (std::size_t cell = 0; cell < frame.Cells.size(); ++cell) {
        frame.Cells[cell] =
            ShowCell(screen[cell * 2], screen[cell * 2 + 1], colours, blink_hidden, solid_blocks);
    }
}

bool BlinkVisible(const ScreenCells& screen, const TextColours& colours)
{
    for (std::size_t cell = 0; cell < screen.size(); cell += 2) {
        std::uint8_t attribute = screen[cell + 1];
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
