#include "host/terminal/FrameWriter.h"

#include "host/terminal/Cp437.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

// The longest run of unchanged cells worth rewriting in place of moving over it: a cursor
// move costs at most 8 bytes, a cell at least 1.
constexpr int LongestBridge = 7;

constexpr Rgb Black{0, 0, 0};

const std::array<GlyphOut, 256>& GlyphTable()
{
    static const std::array<GlyphOut, 256> table = [] {
        std::array<GlyphOut, 256> glyphs{};
        for (std::size_t byte = 0; byte < glyphs.size(); ++byte) {
            auto glyph = static_cast<std::uint8_t>(byte);
            std::string_view utf8 = Cp437Utf8(glyph);
            GlyphOut& out = glyphs[byte];
            out.Length = static_cast<std::uint8_t>(utf8.size());
            std::copy(utf8.begin(), utf8.end(), out.Bytes);
            out.Risky[0] = Cp437WidthRisky(glyph, false);
            out.Risky[1] = Cp437WidthRisky(glyph, true);
        }
        return glyphs;
    }();
    return table;
}

// An SGR sequence made for some colours, kept for the next time they are set: the colour
// conversion and the numbers' digits cost more than the copy.
struct SgrEntry {
    std::uint64_t Key = 0;  // 0: empty
    std::uint8_t Length = 0;
    char Bytes[47] = {};
};

int Digits(int number)
{
    return number >= 100 ? 3 : number >= 10 ? 2 : 1;
}

}  // namespace

FrameWriter::FrameWriter(std::string& out, const TerminalCapabilities& capabilities,
                         TerminalModel& model, const ShownFrame& next, const PackedRows& rows)
    : Out(out), Capabilities(capabilities), Model(model), Shown(model.Frame), Next(next),
      Rows(rows),
      CursorIndex(next.CursorShown ? (next.CursorRow - 1) * ScreenColumns + next.CursorColumn - 1
                                   : -1),
      Terminal(model.Pen), Glyphs(&GlyphTable())
{}

inline void FrameWriter::MoveTo(int terminal_row, int terminal_column)
{
    if (Terminal.Row == terminal_row && Terminal.Column == terminal_column) {
        return;
    }
    int distance = std::abs(terminal_column - Terminal.Column);
    switch (ShortestMove(terminal_row, terminal_column).How) {
    case CursorMove::Cup:
        Out += "\x1b[";
        Out += std::to_string(terminal_row + 1);
        if (terminal_column > 0) {
            Out += ';';
            Out += std::to_string(terminal_column + 1);
        }
        Out += 'H';
        break;
    case CursorMove::Cr: Out += '\r'; break;
    case CursorMove::Cha:
        Out += "\x1b[";
        Out += std::to_string(terminal_column + 1);
        Out += 'G';
        break;
    case CursorMove::Cuf:
    case CursorMove::Cub:
        Out += "\x1b[";
        Out += distance > 1 ? std::to_string(distance) : std::string();
        Out += terminal_column > Terminal.Column ? 'C' : 'D';
        break;
    }
    Terminal.Row = terminal_row;
    Terminal.Column = terminal_column;
}

inline CursorMove FrameWriter::ShortestMove(int terminal_row, int terminal_column) const
{
    CursorMove best{CursorMove::Cup,
                    3 + Digits(terminal_row + 1) +
                        (terminal_column > 0 ? 1 + Digits(terminal_column + 1) : 0)};
    if (Terminal.Row != terminal_row) {
        return best;
    }
    CursorMove cha = terminal_column == 0
                         ? CursorMove{CursorMove::Cr, 1}
                         : CursorMove{CursorMove::Cha, 3 + Digits(terminal_column + 1)};
    best = cha.Length < best.Length ? cha : best;
    if (Terminal.Column >= 0) {
        int distance = std::abs(terminal_column - Terminal.Column);
        CursorMove step{terminal_column > Terminal.Column ? CursorMove::Cuf : CursorMove::Cub,
                        3 + (distance > 1 ? Digits(distance) : 0)};
        best = step.Length < best.Length ? step : best;
    }
    return best;
}

void FrameWriter::WriteCells(int row, int first, int last)
{
    // A cell's 8 bytes read as one number: the colours compare and the cell as written is
    // stored at once, so that a run of cells in the colours in force costs little each.
    static const std::uint64_t ForegroundBits = [] {
        ShownCell cell;
        cell.Character = 0;
        cell.Foreground = {0xFF, 0xFF, 0xFF};
        cell.Background = {};
        cell.Unknown = false;
        return CellBits(cell);
    }();
    static const std::uint64_t BackgroundBits = [] {
        ShownCell cell;
        cell.Character = 0;
        cell.Foreground = {};
        cell.Background = {0xFF, 0xFF, 0xFF};
        cell.Unknown = false;
        return CellBits(cell);
    }();
    auto pen_bits = [this] {
        ShownCell pen{0, Terminal.Foreground, Terminal.Background, false};
        return CellBits(pen);
    };
    std::uint64_t pen = pen_bits();
    int terminal_row = Capabilities.Layout.Top + row;
    int columns = Capabilities.Layout.Columns;
    int risky_column = Capabilities.AmbiguousWide ? 1 : 0;
    // The cursor's column is kept here through the run, and in Terminal around a move.
    int cursor_column = Terminal.Row == terminal_row ? Terminal.Column : -2;
    for (int column = first; column <= last; ++column) {
        auto index = static_cast<std::size_t>(row * ScreenColumns + column);
        const ShownCell& cell = Next.Cells[index];
        auto bits = CellBits(cell);
        int terminal_column = Capabilities.Layout.Left + column;
        if (cursor_column != terminal_column) {
            Terminal.Column = cursor_column < -1 ? Terminal.Column : cursor_column;
            MoveTo(terminal_row, terminal_column);
            cursor_column = terminal_column;
        }
        bool shows = static_cast<int>(index) == CursorIndex || !GlyphIsBlank(cell.Character);
        std::uint64_t wanted = shows ? ForegroundBits | BackgroundBits : BackgroundBits;
        if (!Terminal.ColoursKnown || ((bits ^ pen) & wanted) != 0) {
            SetColours(cell.Foreground, cell.Background, shows);
            pen = pen_bits();
        }
        const GlyphOut& glyph = (*Glyphs)[cell.Character];
        Out.push_back(glyph.Bytes[0]);
        if (glyph.Length > 1) {
            Out.append(glyph.Bytes + 1, glyph.Length - 1u);
        }
        // Not known after a glyph that may be drawn wide, nor at the last column.
        ++cursor_column;
        if (glyph.Risky[risky_column] || cursor_column >= columns) {
            cursor_column = -1;
        }
        // The cell as written: the foreground in force, which is the cell's where it shows.
        std::uint64_t written = (bits & ~ForegroundBits) | (pen & ForegroundBits);
        std::memcpy(static_cast<void*>(&Shown.Cells[index]), &written, sizeof written);
    }
    if (cursor_column > -2) {
        Terminal.Row = terminal_row;
        Terminal.Column = cursor_column;
    }
}

void FrameWriter::WriteBorder(int terminal_row, int first, int count)
{
    if (count <= 0) {
        return;
    }
    MoveTo(terminal_row, first);
    SetColours(Black, Black, false);
    if (Capabilities.BackColourErase && first + count == Capabilities.Layout.Columns && count > 3) {
        Out += "\x1b[K";  // EL
        return;
    }
    Out.append(static_cast<std::size_t>(count), ' ');
    Advance(count, false);
}

void FrameWriter::WriteRowBorder(int terminal_row)
{
    const TerminalLayout& layout = Capabilities.Layout;
    int screen_row = terminal_row - layout.Top;
    if (screen_row < 0 || screen_row >= ScreenRows) {
        WriteBorder(terminal_row, 0, layout.Columns);
        return;
    }
    WriteBorder(terminal_row, 0, layout.Left);
    int right = layout.Left + ScreenColumns;
    WriteBorder(terminal_row, right, layout.Columns - right);
}

void FrameWriter::WriteRowChanges(int row)
{
    int tail = ErasableTail(row);
    int column = 0;
    while (column < ScreenColumns) {
        if (!Stale(row, column)) {
            ++column;
            continue;
        }
        // From the tail on every cell is a space in one background, reached in turn: EL
        // (3 bytes) or the spaces themselves, after the same move and colours.
        if (column >= tail && ScreenColumns - column > 3) {
            EraseToEnd(row, column);
            return;
        }
        int last = column;  // the run of cells to write from here
        while (last + 1 < ScreenColumns && Stale(row, last + 1) && last + 1 < tail) {
            ++last;
        }
        WriteCells(row, column, last);
        column = last;
        int next = column + 1;
        while (next < ScreenColumns && next - column <= LongestBridge && !Stale(row, next)) {
            ++next;
        }
        bool gap = next > column + 1 && next < ScreenColumns && Stale(row, next);
        if (gap && WorthBridging(row, column + 1, next)) {
            WriteCells(row, column + 1, next - 1);
        }
        column = next;
    }
}

void FrameWriter::Scroll(int top, int bottom, int shift, int column)
{
    const TerminalLayout& layout = Capabilities.Layout;
    int region_top = layout.Top + top;
    int region_bottom = layout.Top + bottom;
    if (Model.RegionTop != region_top || Model.RegionBottom != region_bottom) {
        Out += "\x1b[";
        if (region_top > 0 || region_bottom < layout.Rows - 1) {
            Out += std::to_string(region_top + 1);
            Out += ';';
            Out += std::to_string(region_bottom + 1);
        }
        Out += 'r';
        Terminal.Row = Terminal.Column = -1;  // DECSTBM homes the cursor
        Model.RegionTop = region_top;
        Model.RegionBottom = region_bottom;
    }
    MoveTo(shift > 0 ? region_bottom : region_top, column);
    for (int i = std::abs(shift); i > 0; --i) {
        Out += shift > 0 ? "\033D" : "\033M";  // IND, RI: the column stays
    }
}

int FrameWriter::FirstStale(int row) const
{
    for (int column = 0; column < ScreenColumns; ++column) {
        if (Stale(row, column)) {
            return column;
        }
    }
    return -1;
}

int FrameWriter::LastStale(int row) const
{
    for (int column = ScreenColumns - 1; column >= 0; --column) {
        if (Stale(row, column)) {
            return column;
        }
    }
    return -1;
}

std::size_t FrameWriter::ColourCost(const CursorAndColours& from, Rgb foreground, Rgb background,
                                    bool foreground_shows)
{
    CursorAndColours saved = Terminal;
    Terminal = from;
    std::size_t size = Out.size();
    SetColours(foreground, background, foreground_shows);
    std::size_t cost = Out.size() - size;
    Out.resize(size);
    Terminal = saved;
    return cost;
}

std::size_t FrameWriter::ColourCost(const CursorAndColours& from, int row, int column)
{
    const ShownCell& cell = CellAt(Next, row, column);
    return ColourCost(from, cell.Foreground, cell.Background, ForegroundShows(row, column));
}

CursorAndColours FrameWriter::ColoursAfter(const CursorAndColours& from, int row, int column) const
{
    CursorAndColours after = from;
    const ShownCell& cell = CellAt(Next, row, column);
    bool foreground = !from.ColoursKnown || ForegroundShows(row, column);
    after.Foreground = foreground ? cell.Foreground : from.Foreground;
    after.Background = cell.Background;
    after.ColoursKnown = true;
    return after;
}

void FrameWriter::AppendSgr(const Rgb* foreground, const Rgb* background)
{
    static std::array<SgrEntry, 64> made;
    auto bits = [](const Rgb* colour) {
        return colour == nullptr ? std::uint64_t{0}
                                 : std::uint64_t{1} << 24 | std::uint64_t{colour->Red} << 16 |
                                       std::uint64_t{colour->Green} << 8 | colour->Blue;
    };
    std::uint64_t key = std::uint64_t{1} << 62 |
                        static_cast<std::uint64_t>(Capabilities.Depth) << 50 |
                        bits(foreground) << 25 | bits(background);
    SgrEntry& entry = made[(key * 0x9E3779B97F4A7C15) >> 58];
    if (entry.Key == key) {
        Out.append(entry.Bytes, entry.Length);
        return;
    }
    std::size_t start = Out.size();
    AppendColours(Out, Capabilities.Depth, foreground, background);
    std::size_t length = Out.size() - start;
    if (length <= sizeof entry.Bytes) {
        entry.Key = key;
        entry.Length = static_cast<std::uint8_t>(length);
        std::memcpy(entry.Bytes, Out.data() + start, length);
    }
}

// Whether the foreground of the cell shows: not on a blank glyph, unless the cursor is
// there.
inline bool FrameWriter::ForegroundShows(int row, int column) const
{
    return row * ScreenColumns + column == CursorIndex ||
           !GlyphIsBlank(CellAt(Next, row, column).Character);
}

// The terminal does not show the cell as `Next` has it.
inline bool FrameWriter::Stale(int row, int column) const
{
    int index = row * ScreenColumns + column;
    return Rows.Differs(row, column) ||
           (index == CursorIndex &&
            !(CellAt(Shown, row, column).Foreground == CellAt(Next, row, column).Foreground));
}

// The cursor after `count` glyphs: not known after one that may be drawn two cells wide,
// nor at the last column, where it stays or waits to wrap.
inline void FrameWriter::Advance(int count, bool risky)
{
    Terminal.Column += count;
    if (risky || Terminal.Column >= Capabilities.Layout.Columns) {
        Terminal.Column = -1;
    }
}

// Where the row's last cells start that EL can give the terminal: blanks drawn as a
// space in one background, all to be written, none under the cursor, and no border to
// their right. ScreenColumns when there are none.
inline int FrameWriter::ErasableTail(int row) const
{
    if (!Capabilities.BackColourErase ||
        Capabilities.Layout.Left + ScreenColumns != Capabilities.Layout.Columns) {
        return ScreenColumns;
    }
    const Rgb& background = CellAt(Next, row, ScreenColumns - 1).Background;
    int tail = ScreenColumns;
    while (tail > 0) {
        int column = tail - 1;
        const ShownCell& cell = CellAt(Next, row, column);
        bool space = cell.Character == ' ' || cell.Character == 0x00;
        if (!space || !(cell.Background == background) || ForegroundShows(row, column) ||
            !Stale(row, column)) {
            break;
        }
        tail = column;
    }
    return tail;
}

// EL from `column` of `row` to the end of the terminal's row, in the cells' background.
inline void FrameWriter::AppendErase(int row, int column)
{
    const ShownCell& blank = CellAt(Next, row, column);
    MoveTo(Capabilities.Layout.Top + row, Capabilities.Layout.Left + column);
    SetColours(blank.Foreground, blank.Background, false);
    Out += "\x1b[K";
}

inline void FrameWriter::EraseToEnd(int row, int column)
{
    AppendErase(row, column);
    const Rgb& background = CellAt(Next, row, column).Background;
    for (int erased = column; erased < ScreenColumns; ++erased) {
        Shown.Cells[static_cast<std::size_t>(row * ScreenColumns + erased)] = {
            CellAt(Next, row, erased).Character, Terminal.Foreground, background, false};
    }
}

// Whether rewriting the unchanged cells `first`..`last` - 1 of `row` on the way to the
// changed cell `last` costs no more than moving the cursor over them: they need no
// colours but those in force, no glyph may be drawn wide, and their glyphs take no more
// bytes than the move.
inline bool FrameWriter::WorthBridging(int row, int first, int last) const
{
    std::size_t bytes = 0;
    for (int column = first; column < last; ++column) {
        const ShownCell& cell = CellAt(Next, row, column);
        bool colours_in_force =
            Terminal.ColoursKnown && cell.Background == Terminal.Background &&
            (cell.Foreground == Terminal.Foreground || !ForegroundShows(row, column));
        if (!colours_in_force || Cp437WidthRisky(cell.Character, Capabilities.AmbiguousWide)) {
            return false;
        }
        bytes += Cp437Utf8(cell.Character).size();
    }
    const TerminalLayout& layout = Capabilities.Layout;
    return bytes <=
           static_cast<std::size_t>(ShortestMove(layout.Top + row, layout.Left + last).Length);
}

void AppendCursor(std::string& out, const ShownFrame& frame, const TerminalCapabilities& terminal)
{
    if (!frame.CursorShown) {
        return;
    }
    if (terminal.CursorStyles) {
        // DECSCUSR, blinking like the VGA cursor.
        out += frame.Style == CursorStyle::Block ? "\x1b[1 q" : "\x1b[3 q";
    }
    out += "\x1b[";
    out += std::to_string(terminal.Layout.Top + frame.CursorRow);
    out += ';';
    out += std::to_string(terminal.Layout.Left + frame.CursorColumn);
    out += "H\x1b[?25h";
}
