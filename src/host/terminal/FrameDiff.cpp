#include "host/terminal/FrameDiff.h"

#include "host/terminal/FrameWriter.h"
#include "host/terminal/PackedRows.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Shifts of up to this many rows are sent as a scroll: a page of the viewer (18 rows of its
// 20) keeps two rows, and frames left out because output fell behind make more than one.
constexpr int LargestScroll = ScreenRows - 1;

// True when the terminal's cell under the cursor of `next` does not look like it. There the
// foreground counts even on a blank glyph: the VGA draws the cursor in the cell's foreground,
// and so do terminals that draw a block cursor in the cell's colours reversed.
bool CursorCellStale(const TerminalModel& model, const ShownFrame& next)
{
    int row = next.CursorRow - 1;
    int column = next.CursorColumn - 1;
    if (!next.CursorShown || row < 0 || row >= ScreenRows || column < 0 ||
        column >= ScreenColumns) {
        return false;
    }
    const ShownCell& now = ShownRowCells(model, row)[column];
    const ShownCell& wanted = CellAt(next, row, column);
    return !(now == wanted) || !(now.Foreground == wanted.Foreground);
}

// The region and shift that make the most rows of `next` equal to rows already shown.
ScrollPlan PlanScroll(const PackedRows& rows)
{
    ScrollPlan best;
    PackedRows::RowsByShift alike = rows.AlikeByShift();
    for (int distance = 1; distance <= LargestScroll; ++distance) {
        for (int shift : {distance, -distance}) {
            // Only the rows that may have moved by `shift` can start a run.
            std::uint32_t starts = alike[static_cast<std::size_t>(shift + ScreenRows - 1)];
            int row = 0;
            while (row < ScreenRows) {
                std::uint32_t ahead = starts >> row << row;
                if (ahead == 0) {
                    break;
                }
                row = std::countr_zero(ahead);
                if (!rows.Same(row, row + shift)) {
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
                // Rows of the run that stand where they were need no region: leaving them
                // out at the side the content moves from keeps the region of the scroll
                // before where the rows above or below happen to match.
                while (shift > 0 && first < last && rows.Same(first, first)) {
                    ++first;
                }
                while (shift < 0 && last > first && rows.Same(last, last)) {
                    --last;
                }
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

// The blank a scroll brings its rows in as, and whether its foreground counts: set with the
// fill, it serves a glyph of the row; with none, the one in force does as well.
struct Fill {
    ShownCell Cell;
    bool ForegroundShows = true;
};

// What a terminal that brings scrolled-in rows in the current background should fill them
// with, so that their blanks need no writing: a space in the background of the last cell of the
// first of them, when that is a space, with the foreground of the row's first glyph in that
// background (so that the colours serve its text too).
std::optional<Fill> ScrollFill(const ShownFrame& next, int row)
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
            return Fill{fill, true};
        }
    }
    return Fill{fill, false};
}

// A frame up to this size, in one write, is read by a terminal whole, so that no half of it
// is ever shown: only a larger one is wrapped in a synchronized update.
constexpr std::size_t LargestUnwrapped = 1024;
constexpr std::string_view SyncStart = "\x1b[?2026h";
constexpr std::string_view SyncEnd = "\x1b[?2026l";

// Whether the rows of `next` that changed outside the scroll region `plan` should be written
// before the scroll and its new rows rather than after: when the colours each piece leaves
// serve the other, or those in force serve the first, so that fewer of them are set.
// `fill` is what the scroll brings in, where its colours are set before it.
bool OutsideFirst(FrameWriter& writer, const ScrollPlan& plan, int first_new, int new_rows,
                  const std::optional<Fill>& fill)
{
    int outside_first = -1;  // the first and last cells of the rows outside, by row
    int outside_last = -1;
    int outside_row = -1;
    int outside_last_row = -1;
    for (int row = 0; row < ScreenRows; ++row) {
        if (row >= plan.Top && row <= plan.Bottom) {
            continue;
        }
        int first = writer.FirstStale(row);
        if (first < 0) {
            continue;
        }
        if (outside_row < 0) {
            outside_row = row;
            outside_first = first;
        }
        outside_last_row = row;
        outside_last = writer.LastStale(row);
    }
    if (outside_row < 0) {
        return false;
    }
    const CursorAndColours& pen = writer.Pen();
    CursorAndColours after_outside = writer.ColoursAfter(pen, outside_last_row, outside_last);
    // The scroll's piece: its fill's colours or its first cell's, and those it ends in.
    int last_new = first_new + new_rows - 1;
    int scroll_first = writer.FirstStale(first_new);
    int scroll_last = writer.LastStale(last_new);
    auto into_scroll = [&](const CursorAndColours& from) {
        if (fill) {
            return writer.ColourCost(from, fill->Cell.Foreground, fill->Cell.Background,
                                     fill->ForegroundShows);
        }
        return scroll_first >= 0 ? writer.ColourCost(from, first_new, scroll_first) : 0;
    };
    CursorAndColours after_scroll = pen;
    if (fill) {
        bool foreground = fill->ForegroundShows || !pen.ColoursKnown;
        after_scroll.ColoursKnown = true;
        after_scroll.Foreground = foreground ? fill->Cell.Foreground : pen.Foreground;
        after_scroll.Background = fill->Cell.Background;
    }
    if (scroll_last >= 0) {
        after_scroll = writer.ColoursAfter(after_scroll, last_new, scroll_last);
    }
    std::size_t scroll_then_outside =
        into_scroll(pen) + writer.ColourCost(after_scroll, outside_row, outside_first);
    std::size_t outside_then_scroll =
        writer.ColourCost(pen, outside_row, outside_first) + into_scroll(after_outside);
    return outside_then_scroll < scroll_then_outside;
}

// AppendFrame with the two frames' cells packed in `rows`.
void AppendFrameOf(std::string& out, TerminalModel& model, const ShownFrame& next,
                   const TerminalCapabilities& terminal, PackedRows& rows)
{
    ShownFrame& shown = model.Frame;
    if (!model.Valid) {
        model.Pen = {};
        model.RegionTop = model.RegionBottom = -1;
    }
    bool cells_changed = !model.Valid || !rows.AllSame() || CursorCellStale(model, next);
    bool cursor_changed =
        !model.Valid || shown.CursorShown != next.CursorShown ||
        (next.CursorShown && (shown.CursorColumn != next.CursorColumn ||
                              shown.CursorRow != next.CursorRow || shown.Style != next.Style));
    if (!cells_changed && !cursor_changed) {
        return;
    }
    std::size_t start = out.size();
    if (!model.Valid || shown.CursorShown) {
        out += "\x1b[?25l";  // no cursor moving about while the cells go out
    }
    FrameWriter writer(out, terminal, model, next, rows);
    auto changed = [&](int row) {
        bool cursor_row = next.CursorShown && next.CursorRow == row + 1;
        return !rows.Same(row, row) || cursor_row;
    };
    if (!model.Valid) {
        out += "\x1b[0m";
        for (int row = 0; row < terminal.Layout.Rows; ++row) {
            writer.WriteRowBorder(row);
            int screen_row = row - terminal.Layout.Top;
            if (screen_row >= 0 && screen_row < ScreenRows) {
                writer.WriteCells(screen_row, 0, ScreenColumns - 1);
            }
        }
    } else if (cells_changed) {
        ScrollPlan plan = PlanScroll(rows);
        if (plan.Shift == 0) {
            for (int row = 0; row < ScreenRows; ++row) {
                if (changed(row)) {
                    writer.WriteRowChanges(row);
                }
            }
        } else {
            int new_rows = std::abs(plan.Shift);
            int first_new = plan.Shift > 0 ? plan.Bottom - new_rows + 1 : plan.Top;
            // The rows brought in are blanks in the current background where the terminal
            // brings them in so, else unknown.
            std::optional<Fill> fill;
            if (terminal.ScrollBackColour) {
                fill = ScrollFill(next, first_new);
            }
            ShownCell brought_in = fill ? fill->Cell : ShownCell{' ', {}, {}, true};
            rows.Scroll(plan, brought_in);
            bool wide = terminal.Layout.Columns > ScreenColumns;
            auto outside = [&] {
                for (int row = 0; row < ScreenRows; ++row) {
                    if ((row < plan.Top || row > plan.Bottom) && changed(row)) {
                        writer.WriteRowChanges(row);
                    }
                }
            };
            auto scrolled = [&] {
                if (fill) {
                    writer.SetColours(fill->Cell.Foreground, fill->Cell.Background,
                                      fill->ForegroundShows);
                }
                // The cursor goes where the first new row's writing starts.
                int first_stale = wide ? -1 : writer.FirstStale(first_new);
                int column = first_stale < 0 ? 0 : terminal.Layout.Left + first_stale;
                writer.Scroll(plan.Top, plan.Bottom, plan.Shift, column);
                if (fill && !fill->ForegroundShows) {
                    // The blanks took the foreground in force, whichever it was.
                    ShownCell taken = brought_in;
                    taken.Foreground = writer.Pen().Foreground;
                    std::uint64_t taken_bits = CellBits(taken);
                    for (int row = first_new; row < first_new + new_rows; ++row) {
                        ShownCell* cells = ShownRowCells(model, row);
                        for (int at = 0; at < ScreenColumns; ++at) {
                            std::memcpy(static_cast<void*>(&cells[at]), &taken_bits,
                                        sizeof taken_bits);
                        }
                    }
                }
                for (int row = first_new; row < first_new + new_rows; ++row) {
                    if (wide) {
                        writer.WriteRowBorder(terminal.Layout.Top + row);
                    }
                    writer.WriteRowChanges(row);
                }
                for (int row = plan.Top; row <= plan.Bottom; ++row) {
                    bool brought = row >= first_new && row < first_new + new_rows;
                    if (!brought && changed(row)) {
                        writer.WriteRowChanges(row);
                    }
                }
            };
            if (OutsideFirst(writer, plan, first_new, new_rows, fill)) {
                outside();
                scrolled();
            } else {
                scrolled();
                outside();
            }
        }
    }
    AppendCursor(out, next, terminal);
    if (next.CursorShown) {
        model.Pen.Row = terminal.Layout.Top + next.CursorRow - 1;
        model.Pen.Column = terminal.Layout.Left + next.CursorColumn - 1;
    }
    if (out.size() - start + SyncStart.size() + SyncEnd.size() > LargestUnwrapped) {
        out.insert(start, SyncStart);
        out += SyncEnd;
    }
    shown.CursorColumn = next.CursorColumn;
    shown.CursorRow = next.CursorRow;
    shown.CursorShown = next.CursorShown;
    shown.Style = next.Style;
    model.Valid = true;
}

}  // namespace

void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const TerminalCapabilities& terminal)
{
    PackedRows rows(next, model);
    AppendFrameOf(out, model, next, terminal, rows);
}

void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const PackedFrame& packed, const TerminalCapabilities& terminal)
{
    PackedRows rows(packed, model);
    AppendFrameOf(out, model, next, terminal, rows);
}
