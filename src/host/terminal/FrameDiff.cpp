#include "host/terminal/FrameDiff.h"

#include "host/terminal/Cp437.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr std::uint8_t BlinkBit = 0x80;
// The longest run of unchanged cells worth rewriting in place of moving over it: a cursor
// move costs at most 8 bytes, a cell at least 1.
constexpr int LongestBridge = 7;
// Shifts of up to this many rows are sent as a scroll (more than one when frames were left
// out because output fell behind).
constexpr int LargestScroll = 12;

constexpr Rgb Black{0, 0, 0};

const ShownCell& CellAt(const ShownFrame& frame, int row, int column)
{
    return frame.Cells[static_cast<std::size_t>(row * ScreenColumns + column)];
}

// What the bytes sent so far have left on the terminal, all unknown at a frame's start: the
// colours, and the cursor's cell (terminal row and column, 0-based, -1 where not known).
struct WireState {
    bool ColoursKnown = false;
    Rgb Foreground;
    Rgb Background;
    int Row = -1;
    int Column = -1;
};

int Digits(int number)
{
    return number >= 100 ? 3 : number >= 10 ? 2 : 1;
}

// One way to move the cursor, and its length in bytes.
struct CursorMove {
    enum Kind {
        Cup,  // ESC [ row ; column H, or ESC [ row H for the first column
        Cr,   // CR, to the first column
        Cha,  // ESC [ column G
        Cuf,  // ESC [ n C
        Cub,  // ESC [ n D
    };
    Kind How = Cup;
    int Length = 0;
};

// True when the terminal's cell under the cursor of `next` does not look like it. There the
// foreground counts even on a blank glyph: the VGA draws the cursor in the cell's foreground,
// and so do terminals that draw a block cursor in the cell's colours reversed.
bool CursorCellStale(const ShownFrame& shown, const ShownFrame& next)
{
    int row = next.CursorRow - 1;
    int column = next.CursorColumn - 1;
    if (!next.CursorShown || row < 0 || row >= ScreenRows || column < 0 ||
        column >= ScreenColumns) {
        return false;
    }
    const ShownCell& now = CellAt(shown, row, column);
    const ShownCell& wanted = CellAt(next, row, column);
    return !(now == wanted) || !(now.Foreground == wanted.Foreground);
}

struct ScrollPlan {
    int Top = 0;  // the region, screen rows
    int Bottom = 0;
    int Shift = 0;  // rows the content moves up (positive) or down (negative); 0 for none
    int Gain = 0;   // rows that need no rewriting thanks to the scroll
};

// Moves the rows of `rows` (`width` entries a row) as the terminal moves them for `plan`,
// and fills the rows it brings in with `fill`.
template <typename Entry>
void MoveRows(Entry* rows, int width, const ScrollPlan& plan, const Entry& fill)
{
    auto row_start = [rows, width](int row) { return rows + row * width; };
    int shift = std::abs(plan.Shift);
    if (plan.Shift > 0) {
        std::copy(row_start(plan.Top + shift), row_start(plan.Bottom + 1), row_start(plan.Top));
        std::fill(row_start(plan.Bottom + 1 - shift), row_start(plan.Bottom + 1), fill);
    } else {
        std::copy_backward(row_start(plan.Top), row_start(plan.Bottom + 1 - shift),
                           row_start(plan.Bottom + 1));
        std::fill(row_start(plan.Top), row_start(plan.Top + shift), fill);
    }
}

constexpr std::size_t CellCount = ScreenColumns * ScreenRows;

// The cells of the next frame and of the one shown as numbers that are equal where two
// cells look the same (as ShownCell's comparison has it: the foreground of a blank glyph
// left out, a cell whose content is not known unlike every other), with a 64-bit hash of
// each row, so that the scroll search tells most rows apart by one comparison and confirms
// the rest with memcmp. The shown frame's come from the model, where the frame before left
// its own: once it has gone out, the terminal shows cells that look like it.
class PackedRows {
  public:
    PackedRows(const ShownFrame& next, TerminalModel& model)
        : Model(model), Next(std::move(model.SparePackedCells))
    {
        Next.resize(CellCount);
        Pack(Next, next, NextUnknown);
        for (int row = 0; row < ScreenRows; ++row) {
            NextHashes[static_cast<std::size_t>(row)] = Hash(Next, row);
        }
        if (!model.Valid || model.PackedCells.size() != CellCount) {
            model.PackedCells.resize(CellCount);
            Pack(model.PackedCells, model.Frame, ShownUnknown);
            for (int row = 0; row < ScreenRows; ++row) {
                model.RowHashes[static_cast<std::size_t>(row)] = Hash(model.PackedCells, row);
            }
        }
    }

    // The model keeps the next frame's, whichever way the frame ends.
    ~PackedRows()
    {
        Model.PackedCells.swap(Next);
        Model.SparePackedCells = std::move(Next);
        Model.RowHashes = NextHashes;
    }

    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

    // Row `next_row` of the next frame looks like row `shown_row` of the shown one.
    bool Same(int next_row, int shown_row) const
    {
        return NextHashes[static_cast<std::size_t>(next_row)] ==
                   Model.RowHashes[static_cast<std::size_t>(shown_row)] &&
               std::memcmp(&Next[static_cast<std::size_t>(next_row * ScreenColumns)],
                           &Model.PackedCells[static_cast<std::size_t>(shown_row * ScreenColumns)],
                           ScreenColumns * sizeof(std::uint64_t)) == 0;
    }

    bool AllSame() const
    {
        return Next == Model.PackedCells;
    }

    // Cell `index` (by row, then column) of the next frame does not look like the shown
    // one's; true for the rows a scroll brought in.
    bool Differs(std::size_t index) const
    {
        return Next[index] != Model.PackedCells[index];
    }

    // The shown frame's rows as a scroll moves them, the rows it brings in all `fill`.
    void Scroll(const ScrollPlan& plan, const ShownCell& fill)
    {
        MoveRows(Model.PackedCells.data(), ScreenColumns, plan, PackCell(fill, ShownUnknown));
        MoveRows(Model.RowHashes.data(), 1, plan, std::uint64_t{0});
        int shift = std::abs(plan.Shift);
        int first = plan.Shift > 0 ? plan.Bottom - shift + 1 : plan.Top;
        for (int row = first; row < first + shift; ++row) {
            Model.RowHashes[static_cast<std::size_t>(row)] = Hash(Model.PackedCells, row);
        }
    }

  private:
    // What an unknown cell packs to in each frame: its Unknown byte is set, which no known
    // cell's is, and the two differ.
    static constexpr std::uint64_t NextUnknown = ~std::uint64_t{0};
    static constexpr std::uint64_t ShownUnknown = ~std::uint64_t{1};

    // The bits of a packed cell that hold its foreground.
    static std::uint64_t ForegroundBits()
    {
        ShownCell foreground;
        foreground.Character = 0;
        foreground.Foreground = {0xFF, 0xFF, 0xFF};
        std::uint64_t bits = 0;
        std::memcpy(&bits, &foreground, sizeof bits);
        return bits;
    }

    static std::uint64_t PackCell(const ShownCell& cell, std::uint64_t unknown,
                                  std::uint64_t foreground_bits = ForegroundBits())
    {
        static_assert(sizeof(ShownCell) == sizeof(std::uint64_t));
        std::uint64_t value = 0;
        std::memcpy(&value, &cell, sizeof value);
        value &= GlyphIsBlank(cell.Character) ? ~foreground_bits : ~std::uint64_t{0};
        return cell.Unknown ? unknown : value;
    }

    static void Pack(std::vector<std::uint64_t>& packed, const ShownFrame& frame,
                     std::uint64_t unknown)
    {
        std::uint64_t foreground_bits = ForegroundBits();
        for (std::size_t index = 0; index < CellCount; ++index) {
            packed[index] = PackCell(frame.Cells[index], unknown, foreground_bits);
        }
    }

    static std::uint64_t Hash(const std::vector<std::uint64_t>& packed, int row)
    {
        std::uint64_t hash = 0;
        auto first = packed.begin() + row * ScreenColumns;
        for (auto cell = first; cell != first + ScreenColumns; ++cell) {
            hash = (hash ^ *cell) * 0x9E3779B97F4A7C15;
            hash ^= hash >> 32;
        }
        return hash;
    }

    TerminalModel& Model;
    std::vector<std::uint64_t> Next;  // by row, then column
    std::array<std::uint64_t, ScreenRows> NextHashes{};
};

// Writes cells of `next` to the terminal and records in `shown` what they leave there.
class FrameWriter {
  public:
    FrameWriter(std::string& out, const FrameEncoder& encoder, ShownFrame& shown,
                const ShownFrame& next, const PackedRows& rows)
        : Out(out), Encoder(encoder), Shown(shown), Next(next), Rows(rows),
          CursorIndex(
              next.CursorShown ? (next.CursorRow - 1) * ScreenColumns + next.CursorColumn - 1 : -1)
    {}

    // The cursor to a cell of the terminal, both 0-based, by the shortest of CUP, CR, CHA,
    // CUF and CUB that the cursor's known place allows.
    void MoveTo(int terminal_row, int terminal_column)
    {
        if (State.Row == terminal_row && State.Column == terminal_column) {
            return;
        }
        int distance = std::abs(terminal_column - State.Column);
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
            Out += terminal_column > State.Column ? 'C' : 'D';
            break;
        }
        State.Row = terminal_row;
        State.Column = terminal_column;
    }

    // The shortest move to a cell of the terminal from where the cursor is known to be.
    CursorMove ShortestMove(int terminal_row, int terminal_column) const
    {
        CursorMove best{CursorMove::Cup,
                        3 + Digits(terminal_row + 1) +
                            (terminal_column > 0 ? 1 + Digits(terminal_column + 1) : 0)};
        if (State.Row != terminal_row) {
            return best;
        }
        CursorMove cha = terminal_column == 0
                             ? CursorMove{CursorMove::Cr, 1}
                             : CursorMove{CursorMove::Cha, 3 + Digits(terminal_column + 1)};
        best = cha.Length < best.Length ? cha : best;
        if (State.Column >= 0) {
            int distance = std::abs(terminal_column - State.Column);
            CursorMove step{terminal_column > State.Column ? CursorMove::Cuf : CursorMove::Cub,
                            3 + (distance > 1 ? Digits(distance) : 0)};
            best = step.Length < best.Length ? step : best;
        }
        return best;
    }

    // Sets the colours for a cell; the foreground only when `foreground_shows` (or when the
    // terminal's colours are not known yet). One SGR sequence carries both.
    void SetColours(Rgb foreground, Rgb background, bool foreground_shows)
    {
        bool known = State.ColoursKnown;
        bool new_foreground = !known || (foreground_shows && !(State.Foreground == foreground));
        bool new_background = !known || !(State.Background == background);
        AppendColours(Out, Encoder.Depth, new_foreground ? &foreground : nullptr,
                      new_background ? &background : nullptr);
        State.ColoursKnown = true;
        State.Foreground = new_foreground ? foreground : State.Foreground;
        State.Background = background;
    }

    // Cells `first`..`last` (inclusive) of screen row `row`.
    void WriteCells(int row, int first, int last)
    {
        for (int column = first; column <= last; ++column) {
            AppendCell(row, column);
            const ShownCell& cell = CellAt(Next, row, column);
            Shown.Cells[static_cast<std::size_t>(row * ScreenColumns + column)] = {
                cell.Character, State.Foreground, cell.Background, false};
        }
    }

    // Black blanks from terminal column `first` for `count` cells on terminal row `row`.
    void WriteBorder(int terminal_row, int first, int count)
    {
        if (count <= 0) {
            return;
        }
        MoveTo(terminal_row, first);
        SetColours(Black, Black, false);
        if (Encoder.BackColourErase && first + count == Encoder.Layout.Columns && count > 3) {
            Out += "\x1b[K";  // EL
            return;
        }
        Out.append(static_cast<std::size_t>(count), ' ');
        Advance(count, false);
    }

    // The black around the screen on terminal row `terminal_row`.
    void WriteRowBorder(int terminal_row)
    {
        const TerminalLayout& layout = Encoder.Layout;
        int screen_row = terminal_row - layout.Top;
        if (screen_row < 0 || screen_row >= ScreenRows) {
            WriteBorder(terminal_row, 0, layout.Columns);
            return;
        }
        WriteBorder(terminal_row, 0, layout.Left);
        int right = layout.Left + ScreenColumns;
        WriteBorder(terminal_row, right, layout.Columns - right);
    }

    // Writes the cells of `row` that the terminal does not show as `Next` has them, and the
    // unchanged cells between two of them where rewriting those costs no more than moving
    // the cursor over them.
    void WriteRowChanges(int row)
    {
        int tail = ErasableTail(row);
        int column = 0;
        while (column < ScreenColumns) {
            if (!Stale(row, column)) {
                ++column;
                continue;
            }
            if (column >= tail && EraseCost(row, column) < CostOf(row, column, ScreenColumns - 1)) {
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

    // Moves the content of screen rows `top`..`bottom` up (`shift` > 0) or down by `shift`
    // rows. Where the rows reach the terminal's last row, DL or IL at the top row does it;
    // elsewhere DECSTBM sets them as the scroll region and IND at its bottom or RI at its
    // top moves them, and EndScroll sets the whole screen as the region again.
    void Scroll(int top, int bottom, int shift)
    {
        const TerminalLayout& layout = Encoder.Layout;
        int count = std::abs(shift);
        if (layout.Top + bottom == layout.Rows - 1) {
            MoveTo(layout.Top + top, 0);
            Out += "\x1b[";
            Out += count > 1 ? std::to_string(count) : "";
            Out += shift > 0 ? 'M' : 'L';  // DL, IL
            State.Column = -1;             // some terminals go to the first column
            return;
        }
        Out += "\x1b[";
        Out += std::to_string(layout.Top + top + 1);
        Out += ';';
        Out += std::to_string(layout.Top + bottom + 1);
        Out += 'r';
        State.Row = State.Column = -1;  // DECSTBM homes the cursor
        MoveTo(layout.Top + (shift > 0 ? bottom : top), 0);
        for (int i = 0; i < count; ++i) {
            Out += shift > 0 ? "\033D" : "\033M";  // IND, RI
        }
        RegionSet = true;
    }

    void EndScroll()
    {
        if (RegionSet) {
            Out += "\x1b[r";
            State.Row = State.Column = -1;
            RegionSet = false;
        }
    }

  private:
    // Whether the foreground of the cell shows: not on a blank glyph, unless the cursor is
    // there.
    bool ForegroundShows(int row, int column) const
    {
        return row * ScreenColumns + column == CursorIndex ||
               !GlyphIsBlank(CellAt(Next, row, column).Character);
    }

    // The terminal does not show the cell as `Next` has it.
    bool Stale(int row, int column) const
    {
        int index = row * ScreenColumns + column;
        return Rows.Differs(static_cast<std::size_t>(index)) ||
               (index == CursorIndex &&
                !(CellAt(Shown, row, column).Foreground == CellAt(Next, row, column).Foreground));
    }

    // The bytes of one cell of `Next`, the cursor moved there first.
    void AppendCell(int row, int column)
    {
        const ShownCell& cell = CellAt(Next, row, column);
        int terminal_row = Encoder.Layout.Top + row;
        int terminal_column = Encoder.Layout.Left + column;
        if (State.Row != terminal_row || State.Column != terminal_column) {
            MoveTo(terminal_row, terminal_column);
        }
        SetColours(cell.Foreground, cell.Background, ForegroundShows(row, column));
        Out += Cp437Utf8(cell.Character);
        Advance(1, Cp437WidthRisky(cell.Character, Encoder.AmbiguousWide));
    }

    // The cursor after `count` glyphs: not known after one that may be drawn two cells wide,
    // nor at the last column, where it stays or waits to wrap.
    void Advance(int count, bool risky)
    {
        State.Column += count;
        if (risky || State.Column >= Encoder.Layout.Columns) {
            State.Column = -1;
        }
    }

    // Where the row's last cells start that EL can give the terminal: blanks drawn as a
    // space in one background, all to be written, none under the cursor, and no border to
    // their right. ScreenColumns when there are none.
    int ErasableTail(int row) const
    {
        if (!Encoder.BackColourErase ||
            Encoder.Layout.Left + ScreenColumns != Encoder.Layout.Columns) {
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
    void AppendErase(int row, int column)
    {
        const ShownCell& blank = CellAt(Next, row, column);
        MoveTo(Encoder.Layout.Top + row, Encoder.Layout.Left + column);
        SetColours(blank.Foreground, blank.Background, false);
        Out += "\x1b[K";
    }

    void EraseToEnd(int row, int column)
    {
        AppendErase(row, column);
        const Rgb& background = CellAt(Next, row, column).Background;
        for (int erased = column; erased < ScreenColumns; ++erased) {
            Shown.Cells[static_cast<std::size_t>(row * ScreenColumns + erased)] = {
                CellAt(Next, row, erased).Character, State.Foreground, background, false};
        }
    }

    // Whether rewriting the unchanged cells `first`..`last` - 1 of `row` on the way to the
    // changed cell `last` costs no more than moving the cursor over them: they need no
    // colours but those in force, no glyph may be drawn wide, and their glyphs take no more
    // bytes than the move.
    bool WorthBridging(int row, int first, int last) const
    {
        std::size_t bytes = 0;
        for (int column = first; column < last; ++column) {
            const ShownCell& cell = CellAt(Next, row, column);
            bool colours_in_force =
                State.ColoursKnown && cell.Background == State.Background &&
                (cell.Foreground == State.Foreground || !ForegroundShows(row, column));
            if (!colours_in_force || Cp437WidthRisky(cell.Character, Encoder.AmbiguousWide)) {
                return false;
            }
            bytes += Cp437Utf8(cell.Character).size();
        }
        const TerminalLayout& layout = Encoder.Layout;
        return bytes <=
               static_cast<std::size_t>(ShortestMove(layout.Top + row, layout.Left + last).Length);
    }

    // The bytes that `append` would add now; nothing is kept of them.
    template <typename Append> std::size_t Measure(Append append)
    {
        WireState saved = State;
        std::size_t size = Out.size();
        append();
        std::size_t cost = Out.size() - size;
        Out.resize(size);
        State = saved;
        return cost;
    }

    // The bytes that writing cells `first`..`last` of `row` would take now.
    std::size_t CostOf(int row, int first, int last)
    {
        return Measure([&] {
            for (int column = first; column <= last; ++column) {
                AppendCell(row, column);
            }
        });
    }

    std::size_t EraseCost(int row, int column)
    {
        return Measure([&] { AppendErase(row, column); });
    }

    std::string& Out;
    const FrameEncoder& Encoder;
    ShownFrame& Shown;
    const ShownFrame& Next;
    const PackedRows& Rows;
    int CursorIndex;  // the cell under a shown cursor, by row, then column; -1 for none
    WireState State;
    bool RegionSet = false;  // a DECSTBM region is in force until EndScroll
};

// The region and shift that make the most rows of `next` equal to rows already shown.
ScrollPlan PlanScroll(const PackedRows& rows)
{
    ScrollPlan best;
    for (int distance = 1; distance <= LargestScroll; ++distance) {
        for (int shift : {distance, -distance}) {
            int row = 0;
            while (row < ScreenRows) {
                int source = row + shift;
                if (source < 0 || source >= ScreenRows || !rows.Same(row, source)) {
                    ++row;
                    continue;
                }
                // A run of rows that moved by `shift`.
                int first = row;
                int gain = 0;
                for (; row < ScreenRows && row + shift >= 0 && row + shift < ScreenRows &&
                       rows.Same(row, row + shift);
                     ++row) {
                    gain += rows.Same(row, row) ? 0 : 1;
                }
                int last = row - 1;
                // The region takes in the rows the content leaves behind.
                int top = shift > 0 ? first : first + shift;
                int bottom = shift > 0 ? last + shift : last;
                if (gain > best.Gain) {
                    best = {top, bottom, shift, gain};
                }
            }
        }
    }
    // A scroll costs about as much as writing a row or two of plain text.
    return best.Gain >= 2 ? best : ScrollPlan{};
}

// What a terminal that erases in the current background should fill the rows a scroll
// brings in with, so that their blanks need no writing: a space in the background of the
// last cell of the first of them, when that is a space, with the foreground of the row's
// first glyph in that background (so that the colours serve its text too).
std::optional<ShownCell> ScrollFill(const ShownFrame& next, int row)
{
    const ShownCell& last = CellAt(next, row, ScreenColumns - 1);
    if (last.Character != ' ') {
        return std::nullopt;
    }
    ShownCell fill{' ', last.Foreground, last.Background, false};
    for (int column = 0; column < ScreenColumns; ++column) {
        const ShownCell& cell = CellAt(next, row, column);
        if (!GlyphIsBlank(cell.Character) && cell.Background == last.Background) {
            fill.Foreground = cell.Foreground;
            break;
        }
    }
    return fill;
}

void AppendCursor(std::string& out, const ShownFrame& frame, const FrameEncoder& encoder)
{
    if (!frame.CursorShown) {
        return;
    }
    if (encoder.CursorStyles) {
        // DECSCUSR, blinking like the VGA cursor.
        out += frame.Style == CursorStyle::Block ? "\x1b[1 q" : "\x1b[3 q";
    }
    out += "\x1b[";
    out += std::to_string(encoder.Layout.Top + frame.CursorRow);
    out += ';';
    out += std::to_string(encoder.Layout.Left + frame.CursorColumn);
    out += "H\x1b[?25h";
}

}  // namespace

void ShowCells(ShownFrame& frame, const ScreenCells& screen, const TextColours& colours,
               bool blink_hidden)
{
    for (std::size_t cell = 0; cell < frame.Cells.size(); ++cell) {
        std::uint8_t attribute = screen[cell * 2 + 1];
        ShownCell& shown = frame.Cells[cell];
        shown.Character = screen[cell * 2];
        shown.Background = colours[(attribute >> 4) & 7];
        bool hidden = blink_hidden && (attribute & BlinkBit) != 0;
        shown.Foreground = hidden ? shown.Background : colours[attribute & 0x0F];
        shown.Unknown = false;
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

TerminalLayout CentredLayout(int columns, int rows)
{
    TerminalLayout layout;
    layout.Columns = columns;
    layout.Rows = rows;
    layout.Left = std::max(0, (columns - ScreenColumns) / 2);
    layout.Top = std::max(0, (rows - ScreenRows) / 2);
    return layout;
}

void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const FrameEncoder& encoder)
{
    ShownFrame& shown = model.Frame;
    PackedRows rows(next, model);
    bool cells_changed = !model.Valid || !rows.AllSame() || CursorCellStale(shown, next);
    bool cursor_changed =
        !model.Valid || shown.CursorShown != next.CursorShown ||
        (next.CursorShown && (shown.CursorColumn != next.CursorColumn ||
                              shown.CursorRow != next.CursorRow || shown.Style != next.Style));
    if (!cells_changed && !cursor_changed) {
        return;
    }
    out += "\x1b[?2026h";
    if (!model.Valid || shown.CursorShown) {
        out += "\x1b[?25l";  // no cursor moving about while the cells go out
    }
    FrameWriter writer(out, encoder, shown, next, rows);
    if (!model.Valid) {
        out += "\x1b[0m";
        for (int row = 0; row < encoder.Layout.Rows; ++row) {
            writer.WriteRowBorder(row);
            int screen_row = row - encoder.Layout.Top;
            if (screen_row >= 0 && screen_row < ScreenRows) {
                writer.WriteCells(screen_row, 0, ScreenColumns - 1);
            }
        }
    } else if (cells_changed) {
        ScrollPlan plan = PlanScroll(rows);
        int first_new = 0;  // the rows the scroll brings in, written first
        int new_rows = 0;
        if (plan.Shift != 0) {
            new_rows = std::abs(plan.Shift);
            first_new = plan.Shift > 0 ? plan.Bottom - new_rows + 1 : plan.Top;
            // The rows brought in are blanks in the current background where the terminal
            // erases in it, else unknown.
            std::optional<ShownCell> fill;
            if (encoder.BackColourErase) {
                fill = ScrollFill(next, first_new);
            }
            if (fill) {
                writer.SetColours(fill->Foreground, fill->Background, true);
            }
            writer.Scroll(plan.Top, plan.Bottom, plan.Shift);
            ShownCell brought_in = fill.value_or(ShownCell{' ', {}, {}, true});
            MoveRows(shown.Cells.data(), ScreenColumns, plan, brought_in);
            rows.Scroll(plan, brought_in);
            for (int row = first_new; row < first_new + new_rows; ++row) {
                if (encoder.Layout.Columns > ScreenColumns) {
                    writer.WriteRowBorder(encoder.Layout.Top + row);
                }
                writer.WriteRowChanges(row);
            }
            writer.EndScroll();
        }
        for (int row = 0; row < ScreenRows; ++row) {
            bool cursor_row = next.CursorShown && next.CursorRow == row + 1;
            bool unchanged = rows.Same(row, row) && !cursor_row;
            if ((row < first_new || row >= first_new + new_rows) && !unchanged) {
                writer.WriteRowChanges(row);
            }
        }
    }
    AppendCursor(out, next, encoder);
    out += "\x1b[?2026l";
    shown.CursorColumn = next.CursorColumn;
    shown.CursorRow = next.CursorRow;
    shown.CursorShown = next.CursorShown;
    shown.Style = next.Style;
    model.Valid = true;
}
