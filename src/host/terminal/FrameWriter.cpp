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

// A cell's 8 bytes read as one number: the colours compare and the cell as written is stored
// at once, so that a run of cells in the colours in force costs little each.
std::uint64_t CellBitsWith(Rgb foreground, Rgb background)
{
    return CellBits(ShownCell{0, foreground, background, false});
}
const std::uint64_t ForegroundBits = CellBitsWith({0xFF, 0xFF, 0xFF}, {});
const std::uint64_t BackgroundBits = CellBitsWith({}, {0xFF, 0xFF, 0xFF});

// The glyphs for a terminal where ambiguous characters are narrow (false) or wide (true).
const std::array<GlyphOut, 256>& GlyphTable(bool ambiguous_wide)
{
    static const std::array<std::array<GlyphOut, 256>, 2> tables = [] {
        std::array<std::array<GlyphOut, 256>, 2> made{};
        for (std::size_t wide = 0; wide < made.size(); ++wide) {
            for (std::size_t byte = 0; byte < 256; ++byte) {
                auto glyph = static_cast<std::uint8_t>(byte);
                std::string_view utf8 = Cp437Utf8(glyph);
                GlyphOut& out = made[wide][byte];
                out.Length = static_cast<std::uint8_t>(utf8.size());
                std::copy(utf8.begin(), utf8.end(), out.Bytes);
                out.Blank = GlyphIsBlank(glyph);
                out.Risky = Cp437WidthRisky(glyph, wide != 0);
                out.Compared = out.Blank ? BackgroundBits : ForegroundBits | BackgroundBits;
            }
        }
        return made;
    }();
    return tables[ambiguous_wide ? 1 : 0];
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

// The most digits a cursor move's number has.
constexpr int MostDigits = 10;

// Writes the decimal digits of `number` (not negative) at `at`; returns where they end.
char* PutDigits(char* at, int number)
{
    int digits = 1;
    for (int rest = number / 10; rest > 0; rest /= 10) {
        ++digits;
    }
    for (int place = digits - 1; place >= 0; --place) {
        at[place] = static_cast<char>('0' + number % 10);
        number /= 10;
    }
    return at + digits;
}

// Cells of one row going out one after another in the colours in force.
struct CellRun {
    const ShownCell* Cells;  // the row's cells to show
    ShownCell* Shown;        // the model's, where each is recorded as written
    const GlyphOut* Glyphs;
    std::uint64_t Pen;  // the colours in force, as a cell's bits
    int CursorColumn;   // where the cursor will be shown, whose foreground shows
    int LastColumn;     // the column at the terminal's last, after which the cursor is not known
    char* Bytes;        // where the glyphs' bytes gather
};

// Writes the cells of `run` from `column` (no later than `last`) on up to `last` while each
// needs only the colours in force, the cursor at each in turn; returns the column after them.
// `cursor_lost` when the last of them leaves the cursor where it is not known.
int WriteInColours(const CellRun& run, int column, int last, std::size_t& gathered,
                   bool& cursor_lost)
{
    // The first cell at least, where it is past the terminal's last column.
    for (int end = std::max(column, std::min(last, run.LastColumn)); column <= end; ++column) {
        std::uint64_t bits = CellBits(run.Cells[column]);
        const GlyphOut& glyph = run.Glyphs[run.Cells[column].Character];
        // The foreground counts where the glyph shows it, and under the cursor.
        std::uint64_t compared =
            column == run.CursorColumn ? ForegroundBits | BackgroundBits : glyph.Compared;
        if (((bits ^ run.Pen) & compared) != 0) {
            break;
        }
        std::memcpy(run.Bytes + gathered, glyph.Bytes, sizeof glyph.Bytes);
        gathered += glyph.Length;
        // The cell as written: the foreground in force, which is the cell's where it shows.
        std::uint64_t written = (bits & ~ForegroundBits) | (run.Pen & ForegroundBits);
        std::memcpy(static_cast<void*>(&run.Shown[column]), &written, sizeof written);
        // Not known after a glyph that may be drawn wide.
        if (glyph.Risky) {
            cursor_lost = true;
            return column + 1;
        }
    }
    // Nor after the terminal's last column.
    cursor_lost = column > run.LastColumn;
    return column;
}

}  // namespace

FrameWriter::FrameWriter(std::string& out, const TerminalCapabilities& capabilities,
                         TerminalModel& model, const ShownFrame& next, const PackedRows& rows)
    : Out(out), Capabilities(capabilities), Model(model), Next(next), Rows(rows),
      CursorIndex(next.CursorShown ? (next.CursorRow - 1) * ScreenColumns + next.CursorColumn - 1
                                   : -1),
      Terminal(model.Pen), Glyphs(&GlyphTable(capabilities.AmbiguousWide))
{}

inline void FrameWriter::MoveTo(int terminal_row, int terminal_column)
{
    if (Terminal.Row == terminal_row && Terminal.Column == terminal_column) {
        return;
    }
    int distance = std::abs(terminal_column - Terminal.Column);
    // The longest: ESC [ row ; column H.
    std::array<char, 4 + 2 * MostDigits> move;
    char* end = move.data();
    auto put = [&end](char byte) { *end++ = byte; };
    auto put_number = [&end](int number) { end = PutDigits(end, number); };
    switch (ShortestMove(Terminal, terminal_row, terminal_column).How) {
    case CursorMove::Cup:
        put('\x1b');
        put('[');
        put_number(terminal_row + 1);
        if (terminal_column > 0) {
            put(';');
            put_number(terminal_column + 1);
        }
        put('H');
        break;
    case CursorMove::Cr: put('\r'); break;
    case CursorMove::Cha:
        put('\x1b');
        put('[');
        put_number(terminal_column + 1);
        put('G');
        break;
    case CursorMove::Cuf:
    case CursorMove::Cub:
        put('\x1b');
        put('[');
        if (distance > 1) {
            put_number(distance);
        }
        put(terminal_column > Terminal.Column ? 'C' : 'D');
        break;
    }
    Out.append(move.data(), static_cast<std::size_t>(end - move.data()));
    Terminal.Row = terminal_row;
    Terminal.Column = terminal_column;
}

inline CursorMove FrameWriter::ShortestMove(const CursorAndColours& from, int terminal_row,
                                            int terminal_column)
{
    CursorMove best{CursorMove::Cup,
                    3 + Digits(terminal_row + 1) +
                        (terminal_column > 0 ? 1 + Digits(terminal_column + 1) : 0)};
    if (from.Row != terminal_row) {
        return best;
    }
    CursorMove cha = terminal_column == 0
                         ? CursorMove{CursorMove::Cr, 1}
                         : CursorMove{CursorMove::Cha, 3 + Digits(terminal_column + 1)};
    best = cha.Length < best.Length ? cha : best;
    if (from.Column >= 0) {
        int distance = std::abs(terminal_column - from.Column);
        CursorMove step{terminal_column > from.Column ? CursorMove::Cuf : CursorMove::Cub,
                        3 + (distance > 1 ? Digits(distance) : 0)};
        best = step.Length < best.Length ? step : best;
    }
    return best;
}

void FrameWriter::WriteCells(int row, int first, int last)
{
    WriteRuns(row, first, last, nullptr);
}

int FrameWriter::WriteRuns(int row, int first, int last, const RowRuns* runs)
{
    auto pen_bits = [this] { return CellBitsWith(Terminal.Foreground, Terminal.Background); };
    int terminal_row = Capabilities.Layout.Top + row;
    int left = Capabilities.Layout.Left;
    // The glyphs' bytes gather here, each copied as four, and go out together before any
    // move or colours.
    std::array<char, ScreenColumns * 3 + 1> glyphs;
    std::size_t gathered = 0;
    auto send_glyphs = [&] {
        if (gathered > 0) {
            Out.append(glyphs.data(), gathered);
            gathered = 0;
        }
    };
    CellRun run{&Next.Cells[static_cast<std::size_t>(row * ScreenColumns)],
                ShownRowCells(Model, row),
                Glyphs->data(),
                pen_bits(),
                CursorIndex - row * ScreenColumns,
                Capabilities.Layout.Columns - 1 - left,
                glyphs.data()};
    // The cursor's column is kept here through the run, and in Terminal around a move.
    int cursor_column = Terminal.Row == terminal_row ? Terminal.Column : -2;
    int column = first;
    for (;;) {
        if (column > last) {
            // On through the gap to the next run, where that is worth it.
            if (runs == nullptr) {
                break;
            }
            const ColumnSet& stale = runs->Stale;
            int next = std::min({stale.NextIn(column), last + LongestBridge + 1, ScreenColumns});
            if (next == column || next >= ScreenColumns || !stale.Has(next)) {
                break;
            }
            if (!WorthBridging(row, column, next, run.Pen, cursor_column)) {
                break;
            }
            // Its cells, then the run after it, unless the erase takes that.
            bool erases = runs->Erases(next);
            last =
                erases ? next - 1 : std::max(next, std::min(stale.NextOut(next), runs->Tail) - 1);
            runs = erases ? nullptr : runs;
        }
        // The cursor to the cell and its colours set where they are not, then it and the
        // cells after it that need no more.
        const ShownCell& cell = run.Cells[column];
        if (cursor_column != left + column) {
            send_glyphs();
            Terminal.Column = cursor_column < -1 ? Terminal.Column : cursor_column;
            MoveTo(terminal_row, left + column);
        }
        bool shows = !(*Glyphs)[cell.Character].Blank || column == run.CursorColumn;
        std::uint64_t wanted = shows ? ForegroundBits | BackgroundBits : BackgroundBits;
        if (!Terminal.ColoursKnown || ((CellBits(cell) ^ run.Pen) & wanted) != 0) {
            send_glyphs();
            SetColours(cell.Foreground, cell.Background, shows);
            run.Pen = pen_bits();
        }
        bool cursor_lost = false;
        column = WriteInColours(run, column, last, gathered, cursor_lost);
        cursor_column = cursor_lost ? -1 : left + column;
    }
    send_glyphs();
    if (cursor_column > -2) {
        Terminal.Row = terminal_row;
        Terminal.Column = cursor_column;
    }
    return last + 1;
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
    // The stale cells are those of the row as it is now: each is written once, after it is
    // looked at.
    RowRuns runs;
    runs.Stale = StaleColumns(row);
    runs.Tail = ErasableTail(row, runs.Stale);
    int column = runs.Stale.NextIn(0);
    while (column < ScreenColumns) {
        if (runs.Erases(column)) {
            EraseToEnd(row, column);
            return;
        }
        // The run of cells to write from here, and on through the gaps worth bridging.
        int last = std::max(column, std::min(runs.Stale.NextOut(column), runs.Tail) - 1);
        column = runs.Stale.NextIn(WriteRuns(row, column, last, &runs));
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
    return StaleColumns(row).First();
}

int FrameWriter::LastStale(int row) const
{
    return StaleColumns(row).Last();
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

// The cells of `row` that the terminal does not show as `Next` has them.
inline ColumnSet FrameWriter::StaleColumns(int row) const
{
    ColumnSet stale = Rows.Differing(row);
    int column = CursorIndex - row * ScreenColumns;
    if (column >= 0 && column < ScreenColumns &&
        !(ShownRowCells(Model, row)[column].Foreground == CellAt(Next, row, column).Foreground)) {
        stale.Add(column);
    }
    return stale;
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
inline int FrameWriter::ErasableTail(int row, const ColumnSet& stale) const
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
            !stale.Has(column)) {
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
    ShownCell* shown = ShownRowCells(Model, row);
    for (int erased = column; erased < ScreenColumns; ++erased) {
        shown[erased] = {CellAt(Next, row, erased).Character, Terminal.Foreground, background,
                         false};
    }
}

// Whether rewriting the unchanged cells `first`..`last` - 1 of `row` on the way to the
// changed cell `last` costs no more than moving the cursor over them from terminal column
// `cursor_column` of that row (-1 where not known), the colours `pen` in force: they need
// no others, no glyph may be drawn wide, and their glyphs take no more bytes than the move.
inline bool FrameWriter::WorthBridging(int row, int first, int last, std::uint64_t pen,
                                       int cursor_column) const
{
    std::size_t bytes = 0;
    for (int column = first; column < last; ++column) {
        const ShownCell& cell = CellAt(Next, row, column);
        const GlyphOut& glyph = (*Glyphs)[cell.Character];
        std::uint64_t compared = row * ScreenColumns + column == CursorIndex
                                     ? ForegroundBits | BackgroundBits
                                     : glyph.Compared;
        if (((CellBits(cell) ^ pen) & compared) != 0 || glyph.Risky) {
            return false;
        }
        bytes += glyph.Length;
    }
    // No move to a later column is shorter than CUF's 3 bytes.
    if (bytes <= 3) {
        return true;
    }
    const TerminalLayout& layout = Capabilities.Layout;
    CursorAndColours from;
    from.Row = layout.Top + row;
    from.Column = cursor_column;
    return bytes <= static_cast<std::size_t>(
                        ShortestMove(from, layout.Top + row, layout.Left + last).Length);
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
