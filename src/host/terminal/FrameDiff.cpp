#include "host/terminal/FrameDiff.h"

#include "host/terminal/FrameWriter.h"
#include "host/terminal/PackedRows.h"

#include <cstdlib>
#include <optional>

namespace {

// Shifts of up to this many rows are sent as a scroll (more than one when frames were left
// out because output fell behind).
constexpr int LargestScroll = 12;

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

// What a terminal that brings scrolled-in rows in the current background should fill them
// with, so that their blanks need no writing: a space in the background of the last cell of
// the first of them, when that is a space, with the foreground of the row's first glyph in
// that background (so that the colours serve its text too).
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

}  // namespace

void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const TerminalCapabilities& terminal)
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
    FrameWriter writer(out, terminal, shown, next, rows);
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
        int first_new = 0;  // the rows the scroll brings in, written first
        int new_rows = 0;
        if (plan.Shift != 0) {
            new_rows = std::abs(plan.Shift);
            first_new = plan.Shift > 0 ? plan.Bottom - new_rows + 1 : plan.Top;
            // The rows brought in are blanks in the current background where the terminal
            // brings them in so, else unknown.
            std::optional<ShownCell> fill;
            if (terminal.ScrollBackColour) {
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
                if (terminal.Layout.Columns > ScreenColumns) {
                    writer.WriteRowBorder(terminal.Layout.Top + row);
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
    AppendCursor(out, next, terminal);
    out += "\x1b[?2026l";
    shown.CursorColumn = next.CursorColumn;
    shown.CursorRow = next.CursorRow;
    shown.CursorShown = next.CursorShown;
    shown.Style = next.Style;
    model.Valid = true;
}
