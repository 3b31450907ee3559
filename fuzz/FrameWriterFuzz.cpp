// libFuzzer target for the frame's diff and writer (AppendFrame). The input picks one
// terminal's capabilities and size, then edits a screen: runs of cells, rows moved up or
// down as a band (what the program's scrolls make), the cursor, a resize. At each frame mark
// the bytes AppendFrame makes go to libvterm, a terminal of that size, and every cell it then
// shows must be the frame's: the glyph, the background, the foreground where the glyph shows
// it; the border black; the cursor in its place, shown or hidden, in its shape.

#include "console/TextConsole.h"
#include "host/terminal/Colours.h"
#include "host/terminal/Cp437.h"
#include "host/terminal/FrameDiff.h"
#include "host/terminal/ShownFrame.h"
#include "host/terminal/TerminalCapabilities.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vterm.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The input, read a byte at a time; zeros once it is used up.
struct Input {
    const std::uint8_t* Data;
    std::size_t Size;
    std::size_t At = 0;
    bool Left() const
    {
        return At < Size;
    }
    std::uint8_t Byte()
    {
        return At < Size ? Data[At++] : 0;
    }
};

[[noreturn]] void Fail(const char* what, int row, int column)
{
    std::fprintf(stderr, "frame writer: %s at terminal row %d, column %d\n", what, row, column);
    std::abort();
}

// A terminal in libvterm, with what its cursor properties are.
struct Terminal {
    VTerm* Vt = nullptr;
    VTermScreen* Screen = nullptr;
    bool CursorVisible = true;
    int CursorShape = VTERM_PROP_CURSORSHAPE_BLOCK;

    Terminal(int rows, int columns)
    {
        Vt = vterm_new(rows, columns);
        vterm_set_utf8(Vt, 1);
        Screen = vterm_obtain_screen(Vt);
        static const VTermScreenCallbacks callbacks = {
            nullptr,
            nullptr,
            nullptr,
            [](VTermProp prop, VTermValue* value, void* user) {
                auto* self = static_cast<Terminal*>(user);
                if (prop == VTERM_PROP_CURSORVISIBLE) {
                    self->CursorVisible = value->boolean != 0;
                } else if (prop == VTERM_PROP_CURSORSHAPE) {
                    self->CursorShape = value->number;
                }
                return 1;
            },
            nullptr,
            nullptr,
            nullptr,
            nullptr,
        };
        vterm_screen_set_callbacks(Screen, &callbacks, this);
        vterm_screen_reset(Screen, 1);
    }
    ~Terminal()
    {
        vterm_free(Vt);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void Feed(const std::string& bytes)
    {
        vterm_input_write(Vt, bytes.data(), bytes.size());
    }
    VTermScreenCell Cell(int row, int column) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(Screen, VTermPos{row, column}, &cell);
        return cell;
    }
};

// How libvterm holds a colour once the writer's SGR for it has been sent in `depth`: learnt
// from a one-cell terminal, so that the check does not depend on the conversion's details.
const VTermColor& ColourAsSent(ColourDepth depth, Rgb colour, bool foreground)
{
    static std::map<std::tuple<int, int, bool>, VTermColor> known;
    int rgb = colour.Red << 16 | colour.Green << 8 | colour.Blue;
    auto key = std::make_tuple(static_cast<int>(depth), rgb, foreground);
    auto found = known.find(key);
    if (found != known.end()) {
        return found->second;
    }
    static Terminal probe(1, 2);
    std::string bytes = "\x1b[0m\r";
    AppendColours(bytes, depth, foreground ? &colour : nullptr, foreground ? nullptr : &colour);
    bytes += "X";
    probe.Feed(bytes);
    VTermScreenCell cell = probe.Cell(0, 0);
    return known[key] = foreground ? cell.fg : cell.bg;
}

bool SameColour(const VTermColor& shown, const VTermColor& sent)
{
    VTermColor a = shown;
    VTermColor b = sent;
    return vterm_color_is_equal(&a, &b) != 0;
}

// A few colours beyond the standard 16, so that near colours meet in 256 and 16 colours.
Rgb ColourOf(std::uint8_t byte)
{
    static const Rgb odd[] = {
        {   1,    2,    3},
        {0xAA, 0x55, 0x01},
        {0xFE, 0xFF, 0x54},
        {0x80, 0x80, 0x80}
    };
    if (byte < 16) {
        return StandardTextColours()[byte];
    }
    return odd[byte % 4];
}

// Every cell the terminal shows against `next` on `layout`, and the cursor.
void Check(const Terminal& terminal, const ShownFrame& next, const TerminalCapabilities& caps)
{
    const TerminalLayout& layout = caps.Layout;
    const VTermColor& black = ColourAsSent(caps.Depth, Rgb{}, false);
    for (int row = 0; row < layout.Rows; ++row) {
        for (int column = 0; column < layout.Columns; ++column) {
            VTermScreenCell cell = terminal.Cell(row, column);
            int screen_row = row - layout.Top;
            int screen_column = column - layout.Left;
            bool on_screen = screen_row >= 0 && screen_row < ScreenRows && screen_column >= 0 &&
                             screen_column < ScreenColumns;
            std::uint8_t character = ' ';
            if (on_screen) {
                character = CellAt(next, screen_row, screen_column).Character;
            }
            if (GlyphIsBlank(character)) {
                if (cell.chars[0] != 0 && cell.chars[0] != ' ' && cell.chars[0] != 0xA0) {
                    Fail("a glyph where a blank belongs", row, column);
                }
            } else if (cell.chars[0] != Cp437ToUnicode(character) || cell.chars[1] != 0) {
                Fail("the wrong glyph", row, column);
            }
            if (!on_screen) {
                if (!SameColour(cell.bg, black)) {
                    Fail("a border cell that is not black", row, column);
                }
                continue;
            }
            const ShownCell& wanted = CellAt(next, screen_row, screen_column);
            if (!SameColour(cell.bg, ColourAsSent(caps.Depth, wanted.Background, false))) {
                Fail("the wrong background", row, column);
            }
            if (!GlyphIsBlank(character) &&
                !SameColour(cell.fg, ColourAsSent(caps.Depth, wanted.Foreground, true))) {
                Fail("the wrong foreground", row, column);
            }
        }
    }
    if (terminal.CursorVisible != next.CursorShown) {
        Fail(next.CursorShown ? "the cursor hidden" : "the cursor shown", 0, 0);
    }
    if (!next.CursorShown) {
        return;
    }
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal.Vt), &position);
    int row = layout.Top + next.CursorRow - 1;
    int column = layout.Left + next.CursorColumn - 1;
    if (position.row != row || position.col != column) {
        Fail("the cursor elsewhere", position.row, position.col);
    }
    int shape = next.Style == CursorStyle::Block ? VTERM_PROP_CURSORSHAPE_BLOCK
                                                 : VTERM_PROP_CURSORSHAPE_UNDERLINE;
    if (caps.CursorStyles && terminal.CursorShape != shape) {
        Fail("the cursor in the wrong shape", row, column);
    }
}

// Rows `top`..`bottom` of `frame` moved by `shift` (up when positive); the rows it brings in
// keep what they had, as a program's scroll leaves them until it writes them.
void MoveBand(ShownFrame& frame, int top, int bottom, int shift)
{
    auto row_start = [&](int row) { return frame.Cells.begin() + row * ScreenColumns; };
    if (shift > 0) {
        std::copy(row_start(top + shift), row_start(bottom + 1), row_start(top));
    } else {
        std::copy_backward(row_start(top), row_start(bottom + 1 + shift), row_start(bottom + 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in{data, size};
    TerminalCapabilities caps;
    std::uint8_t choice = in.Byte();
    constexpr ColourDepth depths[] = {ColourDepth::TrueColour, ColourDepth::Xterm256,
                                      ColourDepth::Ansi16, ColourDepth::TrueColour};
    caps.Depth = depths[choice & 3];
    caps.CursorStyles = (choice & 4) != 0;
    caps.AmbiguousWide = (choice & 8) != 0;
    caps.BackColourErase = (choice & 16) != 0;
    // The host's way: the next frame's cells packed before the diff, the model taking them.
    bool packed_first = (choice & 32) != 0;
    auto size_from = [&] {
        std::uint8_t extra = in.Byte();
        return CentredLayout(ScreenColumns + (extra & 15), ScreenRows + (extra >> 4 & 7));
    };
    caps.Layout = size_from();
    auto terminal = std::make_unique<Terminal>(caps.Layout.Rows, caps.Layout.Columns);
    // The modes the host sets as it takes the terminal: no autowrap, default colours.
    terminal->Feed("\x1b[?7l\x1b[0m\x1b[?25l");
    TerminalModel model;
    ShownFrame next;
    auto packed = std::make_unique<PackedFrame>();
    auto frame = [&] {
        std::string out;
        if (packed_first) {
            PackedRows::PackRows(*packed, next);
            AppendFrame(out, model, next, *packed, caps);
        } else {
            AppendFrame(out, model, next, caps);
        }
        terminal->Feed(out);
        Check(*terminal, next, caps);
    };
    int frames = 0;
    while (in.Left() && frames < 64) {
        std::uint8_t op = in.Byte();
        switch (op % 8) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // A run of cells in one glyph and colour pair, wrapping on to later rows.
            int start = (in.Byte() << 8 | in.Byte()) % (ScreenColumns * ScreenRows);
            int length = 1 + in.Byte() % 96;
            ShownCell cell;
            cell.Character = in.Byte();
            std::uint8_t colours = in.Byte();
            cell.Foreground = ColourOf(colours & 15);
            cell.Background = ColourOf(op >> 3 & 1 ? (colours >> 4) + 16 : colours >> 4);
            int end = std::min(start + length, ScreenColumns * ScreenRows);
            std::fill(next.Cells.begin() + start, next.Cells.begin() + end, cell);
            break;
        }
        case 4: {
            int top = in.Byte() % ScreenRows;
            int bottom = top + in.Byte() % (ScreenRows - top);
            int span = bottom - top + 1;
            if (span > 1) {
                int shift = 1 + in.Byte() % (span - 1);
                MoveBand(next, top, bottom, op >> 3 & 1 ? shift : -shift);
            }
            break;
        }
        case 5: {
            next.CursorColumn = 1 + in.Byte() % ScreenColumns;
            next.CursorRow = 1 + in.Byte() % ScreenRows;
            next.CursorShown = (op >> 3 & 1) != 0;
            next.Style = op >> 4 & 1 ? CursorStyle::Block : CursorStyle::Underline;
            break;
        }
        case 6:
            frame();
            ++frames;
            break;
        case 7:
            // A resize: the host draws the whole frame again on the new size.
            caps.Layout = size_from();
            vterm_set_size(terminal->Vt, caps.Layout.Rows, caps.Layout.Columns);
            model.Valid = false;
            break;
        }
    }
    frame();
    return 0;
}
