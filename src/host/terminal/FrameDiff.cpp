#include "host/terminal/FrameDiff.h"

#include "host/terminal/Cp437.h"

#include <algorithm>
#include <cstdlib>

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

bool RowsEqual(const ShownFrame& a, int row_a, const ShownFrame& b, int row_b)
{
    auto first_a = a.Cells.begin() + row_a * ScreenColumns;
    auto first_b = b.Cells.begin() + row_b * ScreenColumns;
    return std::equal(first_a, first_a + ScreenColumns, first_b);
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

// Puts `other` in place of `best` when it is shorter.
void KeepShorter(std::string& best, const std::string& other)
{
    if (other.size() < best.size()) {
        best = other;
    }
}

// Whether the foreground of cell `row`, `column` of `frame` shows: not on a blank glyph,
// unless the cursor is there (the VGA draws the cursor in the cell's foreground, and so do
// terminals that draw a block cursor in the cell's colours reversed).
bool ForegroundShows(const ShownFrame& frame, int row, int column)
{
    bool cursor_here =
        frame.CursorShown && frame.CursorRow == row + 1 && frame.CursorColumn == column + 1;
    return cursor_here || !GlyphIsBlank(CellAt(frame, row, column).Character);
}

// True when the terminal's cell (`shown`) does not look like the cell of `next`.
bool CellStale(const ShownFrame& shown, const ShownFrame& next, int row, int column)
{
    const ShownCell& now = CellAt(shown, row, column);
    const ShownCell& wanted = CellAt(next, row, column);
    return !(now == wanted) ||
           (ForegroundShows(next, row, column) && !(now.Foreground == wanted.Foreground));
}

bool CursorCellStale(const ShownFrame& shown, const ShownFrame& next)
{
    int row = next.CursorRow - 1;
    int column = next.CursorColumn - 1;
    return next.CursorShown && row >= 0 && row < ScreenRows && column >= 0 &&
           column < ScreenColumns && CellStale(shown, next, row, column);
}

// Writes cells of `next` to the terminal and records in `shown` what they leave there.
class FrameWriter {
  public:
    FrameWriter(std::string& out, const FrameEncoder& encoder, ShownFrame& shown,
                const ShownFrame& next)
        : Out(out), Encoder(encoder), Shown(shown), Next(next)
    {}

    // The cursor to a cell of the terminal, both 0-based, by the shortest of CUP, CHA, CR,
    // CUF and CUB that the cursor's known place allows.
    void MoveTo(int terminal_row, int terminal_column)
    {
        if (State.Row == terminal_row && State.Column == terminal_column) {
            return;
        }
        std::string best = "\x1b[" + std::to_string(terminal_row + 1);
        if (terminal_column > 0) {
            best += ';' + std::to_string(terminal_column + 1);
        }
        best += 'H';
        if (State.Row == terminal_row) {
            KeepShorter(best, terminal_column == 0
                                  ? std::string("\r")
                                  : "\x1b[" + std::to_string(terminal_column + 1) + 'G');
            if (State.Column >= 0) {
                int distance = std::abs(terminal_column - State.Column);
                KeepShorter(best, "\x1b[" + (distance > 1 ? std::to_string(distance) : "") +
                                      (terminal_column > State.Column ? 'C' : 'D'));
            }
        }
        Out += best;
        State.Row = terminal_row;
        State.Column = terminal_column;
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
            if (!CellStale(Shown, Next, row, column)) {
                ++column;
                continue;
            }
            if (column >= tail && EraseCost(row, column) < CostOf(row, column, ScreenColumns - 1)) {
                EraseToEnd(row, column);
                return;
            }
            WriteCells(row, column, column);
            int next = column + 1;
            while (next < ScreenColumns && next - column <= LongestBridge &&
                   !CellStale(Shown, Next, row, next)) {
                ++next;
            }
            bool gap =
                next > column + 1 && next < ScreenColumns && CellStale(Shown, Next, row, next);
            if (gap && CostOf(row, column + 1, next) <= CostOf(row, next, next)) {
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
    // The bytes of one cell of `Next`, the cursor moved there first.
    void AppendCell(int row, int column)
    {
        const ShownCell& cell = CellAt(Next, row, column);
        MoveTo(Encoder.Layout.Top + row, Encoder.Layout.Left + column);
        SetColours(cell.Foreground, cell.Background, ForegroundShows(Next, row, column));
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
            if (!space || !(cell.Background == background) || ForegroundShows(Next, row, column) ||
                !CellStale(Shown, Next, row, column)) {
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
    WireState State;
    bool RegionSet = false;  // a DECSTBM region is in force until EndScroll
};

struct ScrollPlan {
    int Top = 0;  // the region, screen rows
    int Bottom = 0;
    int Shift = 0;  // rows the content moves up (positive) or down (negative); 0 for none
    int Gain = 0;   // rows that need no rewriting thanks to the scroll
};

// The region and shift that make the most rows of `next` equal to rows already shown.
ScrollPlan PlanScroll(const ShownFrame& shown, const ShownFrame& next)
{
    ScrollPlan best;
    for (int distance = 1; distance <= LargestScroll; ++distance) {
        for (int shift : {distance, -distance}) {
            int row = 0;
            while (row < ScreenRows) {
                int source = row + shift;
                if (source < 0 || source >= ScreenRows || !RowsEqual(next, row, shown, source)) {
                    ++row;
                    continue;
                }
                // A run of rows that moved by `shift`.
                int first = row;
                int gain = 0;
                for (; row < ScreenRows && row + shift >= 0 && row + shift < ScreenRows &&
                       RowsEqual(next, row, shown, row + shift);
                     ++row) {
                    gain += RowsEqual(next, row, shown, row) ? 0 : 1;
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

// Moves the rows of `frame` as the terminal moves them for `plan`; the rows it brings in are
// unknown.
void ApplyScroll(ShownFrame& frame, const ScrollPlan& plan)
{
    auto row_start = [&frame](int row) { return frame.Cells.begin() + row * ScreenColumns; };
    int height = plan.Bottom - plan.Top + 1;
    int shift = std::abs(plan.Shift);
    if (plan.Shift > 0) {
        std::copy(row_start(plan.Top + shift), row_start(plan.Bottom + 1), row_start(plan.Top));
        std::fill(row_start(plan.Top + height - shift), row_start(plan.Bottom + 1),
                  ShownCell{' ', {}, {}, true});
    } else {
        std::copy_backward(row_start(plan.Top), row_start(plan.Bottom + 1 - shift),
                           row_start(plan.Bottom + 1));
        std::fill(row_start(plan.Top), row_start(plan.Top + shift), ShownCell{' ', {}, {}, true});
    }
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
    bool cells_changed = !model.Valid || shown.Cells != next.Cells || CursorCellStale(shown, next);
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
    FrameWriter writer(out, encoder, shown, next);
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
        ScrollPlan plan = PlanScroll(shown, next);
        int first_new = 0;  // the rows the scroll brings in, written first
        int new_rows = 0;
        if (plan.Shift != 0) {
            writer.Scroll(plan.Top, plan.Bottom, plan.Shift);
            ApplyScroll(shown, plan);
            new_rows = std::abs(plan.Shift);
            first_new = plan.Shift > 0 ? plan.Bottom - new_rows + 1 : plan.Top;
            for (int row = first_new; row < first_new + new_rows; ++row) {
                if (encoder.Layout.Columns > ScreenColumns) {
                    writer.WriteRowBorder(encoder.Layout.Top + row);
                }
                writer.WriteRowChanges(row);
            }
            writer.EndScroll();
        }
        for (int row = 0; row < ScreenRows; ++row) {
            if (row < first_new || row >= first_new + new_rows) {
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
