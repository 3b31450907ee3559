#include "viewer/Viewer.h"

#include "console/FileServices.h"
#include "console/Pictures.h"
#include "console/ScreenRoutines.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"

#include <algorithm>

namespace {

constexpr int PageBytes = 3840;                              // a captured page: screen rows 1 to 24
constexpr int MaxPages = (PageBufferBytes - 1) / PageBytes;  // 16 fit in PageBuffer
constexpr int FirstTextRow = 6;  // where a section's output starts, and the window's top
constexpr int WindowOffset = (FirstTextRow - 1) * RowBytes;  // 800: the window's first byte
constexpr int HeaderBytes = 4 * RowBytes;                    // 640: the frame's rows 1 to 4
constexpr int PageStep = 18;                                 // rows a PgUp or PgDn moves
constexpr int WindowSlack = 18;  // the last position is ViewRows less this
// The pages rendered, from ViewRows alone: one for every 25 rows, and this many more.
constexpr int ExtraPages = 2;

// The gauge: a bar of up to 30 half cells on a 15-cell track, yellow on black, and the
// percentage to its right a row above, white on light grey.
constexpr int TrackColumn = 53;
constexpr int TrackRow = 3;
constexpr int TrackCells = 15;
constexpr int PercentColumn = 64;
constexpr int PercentRow = 2;
// The bar grows a half cell every 3 %, two half cells behind: 9 % is the first half cell and
// 96 % fills the track.
constexpr int PercentPerHalfCell = 3;
constexpr int HalfCellsBehind = 2;

// The text of line slot `index`; slots past the 255 of LineStore read as empty.
std::string_view SlotText(int index)
{
    if (index < 1 || index > LineSlotCount) {
        return {};
    }
    const std::uint8_t* slot = LineSlot(index);
    return {reinterpret_cast<const char*>(slot + 1), slot[0]};
}

// Reads the `line_count` lines after the first line that equals `marker` into slots 1 onward.
// Lines missing at the end read as empty. A marker no longer in the file (it changed since the
// check) leaves every slot empty.
void ReadSectionLines(std::string_view marker, int line_count)
{
    TextFile data_file;
    OpenTextFile(data_file, DataFileName);
    std::uint8_t* first = LineSlot(1);
    bool found = false;
    while (!found && !EndOfFile(data_file)) {
        ReadLine(data_file, first);
        found = LineEquals(first, marker);
    }
    first[0] = 0;
    if (found) {
        for (int index = 1; index <= std::min(line_count, LineSlotCount); ++index) {
            ReadLine(data_file, LineSlot(index));
        }
    }
    CloseTextFile(data_file);
}

// Writes lines to the console until the cursor stands on row 25, then photographs rows 1 to
// 24 (and one byte more, which the next page overwrites) into PageBuffer.
//
// Past the last slot every line is empty and its line end moves the cursor a row down, so 25
// of them reach row 25 from anywhere. When they do not, the driver is swallowing the output
// (a quoted string that never closes does that, as in DOS) and the page ends there instead of
// never.
void RenderPages(int page_count)
{
    int line_index = 0;
    int capture_offset = 0;
    for (int page = 1; page <= page_count; ++page) {
        const int last_line = std::max(line_index, LineSlotCount) + ScreenRows;
        do {
            ++line_index;
            WriteConsole(State.ConsoleStream, SlotText(line_index), true);
        } while (GetCursorRow() != ScreenRows && line_index < last_line);
        CopyFromScreen(0, State.PageBuffer.get() + capture_offset, PageBytes + 1);
        capture_offset += PageBytes;
        ClearScreen();
    }
}

// The scroll position's bounds: 1 to ViewRows - 18, and End goes to ViewRows - 18 even where
// that is 0. A table with fewer rows than that would put it below 0, so it stops there.
std::uint16_t LastTopRow(std::uint16_t view_rows)
{
    return static_cast<std::uint16_t>(std::max(view_rows - WindowSlack, 0));
}

void ShowPosition(std::uint16_t top_row, std::uint16_t view_rows)
{
    ShowWindow(top_row * RowBytes);
    ShowGauge(top_row, view_rows);
}

void LeaveView()
{
    SetBackground(BlackColour);
    ClearScreen();
    // A quoted string the section never closed would swallow the reset and every section
    // opened after this one; it spoils this section only.
    EndConsoleSequence(State.ConsoleStream);
    WriteConsole(State.ConsoleStream, "\x1b[0m", true);
    CloseTextFile(State.ConsoleStream);
    FreePageBuffer();
    FreeLineStore();
    State.SkipSlideIn = true;
}

// Shows the rendered section and scrolls it until Enter or Escape.
void ScrollView(std::uint16_t view_rows)
{
    SetTextMode();
    CursorOff();
    std::uint16_t top_row = 1;
    CopyToScreen(0, PictureCells(ViewerFrame), HeaderBytes);
    ShowGauge(top_row, view_rows);
    ShowWindow(RowBytes);
    for (;;) {
        // Positions are 16-bit and compared unsigned, as the arithmetic below assumes.
        const unsigned below_top = static_cast<unsigned>(top_row) + PageStep;
        switch (ReadKey()) {
        case EnterCode:
        case EscapeCode: LeaveView(); return;
        case EndCode:
            top_row = LastTopRow(view_rows);
            ShowPosition(top_row, view_rows);
            break;
        case HomeCode:
            top_row = 1;
            ShowPosition(top_row, view_rows);
            break;
        case PageDownCode:
            if (below_top < view_rows) {
                // A step that would stop one row short of the end (or on it) goes on to it.
                const bool near_end = below_top + 1 + WindowSlack >= view_rows;
                top_row = near_end ? LastTopRow(view_rows) : static_cast<std::uint16_t>(below_top);
                ShowPosition(top_row, view_rows);
            }
            break;
        case PageUpCode:
            if (top_row > 1) {
                top_row = top_row > PageStep + 1 ? static_cast<std::uint16_t>(top_row - PageStep)
                                                 : std::uint16_t{1};
                ShowPosition(top_row, view_rows);
            }
            break;
        case DownCode:
            if (below_top < view_rows) {
                ++top_row;
                ShowPosition(top_row, view_rows);
            }
            break;
        case UpCode:
            if (top_row > 1) {
                --top_row;
                ShowPosition(top_row, view_rows);
            }
            break;
        default: break;
        }
    }
}

}  // namespace

void RenderSection()
{
    ClearScreen();
    if (State.OpenKey == EnterCode) {
        BlackPalette();  // the drawing and paging stay unseen until the view
    }
    AllocatePageBuffer(BufferFill::Zeroed);
    AllocateLineStore(BufferFill::Zeroed);
    ClearBuffers();
    const Section* section = FindSection(State.MenuRow);
    OpenConsole(State.ConsoleStream);
    ReadSectionLines(section->Marker, section->LineCount);
    SetCursor(1, FirstTextRow);
    // The page count follows from the table, not from the text; PageBuffer holds 16 pages.
    RenderPages(std::min(section->ViewRows / ScreenRows + ExtraPages, MaxPages));
}

void ViewSection()
{
    RenderSection();
    ScrollView(static_cast<std::uint16_t>(FindSection(State.MenuRow)->ViewRows));
}

void ShowWindow(int offset)
{
    // A position past the rendered pages shows no more than PageBuffer holds.
    int count =
        std::clamp(PageBufferBytes - (offset + WindowOffset), 0, ScreenBytes - WindowOffset);
    CopyToScreen(WindowOffset, State.PageBuffer.get() + offset + WindowOffset, count);
}

void ShowGauge(std::uint16_t top_row, std::uint16_t view_rows)
{
    // 16-bit signed arithmetic, kept in 8 bits: 100 at the last position, 105 for an 18-row
    // section at its first.
    auto product = static_cast<std::int16_t>((top_row + WindowSlack) * 100);
    auto percent = static_cast<std::int8_t>(
        view_rows == 0 ? 0 : product / static_cast<std::int16_t>(view_rows));
    int index = percent / PercentPerHalfCell - HalfCellsBehind;
    // Below 9 % there is no bar to draw.
    index = std::clamp(index, 0, GaugeBarCount);
    DrawGauge(GaugeBars[static_cast<std::size_t>(index)], percent);
}

void DrawGauge(std::string_view bar, int percent)
{
    SetBackground(BlackColour);
    SetForeground(YellowColour);
    SetCursor(TrackColumn, TrackRow);
    for (int i = 0; i < TrackCells; ++i) {
        WriteText(" ");
    }
    SetCursor(TrackColumn, TrackRow);
    WriteText(bar);
    SetForeground(WhiteColour);
    SetCursor(PercentColumn, PercentRow);
    SetBackground(LightGreyColour);
    WriteText(" ");
    // 100 starts a column further left, on the blank, so that its "%" stays on column 67.
    if (percent == 100) {
        SetCursor(GetCursorColumn() - 1, GetCursorRow());
    }
    WriteNumber(percent);
    WriteText("%");
    // A three-digit value other than 100 puts its "%" on column 68; 100 after it (an 18-row
    // section at 105 %, then End) would leave that one standing as "100%%".
    if (percent == 100) {
        WriteText(" ");
    }
}
