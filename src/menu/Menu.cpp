#include "menu/Menu.h"

#include "console/DosServices.h"
#include "console/FileServices.h"
#include "console/Pictures.h"
#include "console/ScreenRoutines.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "viewer/Viewer.h"

namespace {

constexpr int EscapeExitCode = 205;
constexpr int LabelColumn = 9;

// Lower-case q; also the scan code of Alt+F10, which therefore opens a section the same way.
constexpr std::uint8_t WatchCode = 113;

// Colours of the labels, both on light grey.
constexpr int LabelBackground = LightGreyColour;
constexpr int HighlightForeground = WhiteColour;  // 7Fh
constexpr int PlainForeground = BlackColour;      // 70h

// Copies the menu picture so that its first row lands on screen row `first_row` (1 to 26);
// the rows that would fall below the screen are dropped.
void CopyMenuScreenFrom(int first_row)
{
    CopyToScreen((first_row - 1) * RowBytes, PictureCells(MenuScreen), ScreenBytes);
}

// Rises from below the bottom edge, one row a frame; the first of the 26 frames shows nothing
// of it.
void SlideMenuIn()
{
    for (int k = ScreenRows; k >= 0; --k) {
        CopyMenuScreenFrom(k + 1);
        WaitRetrace();
    }
}

// Sinks out at the bottom, one row a frame, leaving blank rows above it; the last frame is
// blank. Row 0 is no cursor position, so the first clear lands wherever the cursor stands, on
// cells the picture covers at once.
void SlideMenuOut()
{
    for (int k = 0; k <= ScreenRows; ++k) {
        SetCursor(1, k);
        ClearToEndOfLine();
        CopyMenuScreenFrom(k + 1);
        WaitRetrace();
    }
}

void UnhighlightLabel()
{
    SetCursor(LabelColumn, State.MenuRow);
    SetBackground(LabelBackground);
    SetForeground(PlainForeground);
    DrawMenuLabel();
}

void HighlightLabel()
{
    SetCursor(LabelColumn, State.MenuRow);
    SetForeground(HighlightForeground);
    DrawMenuLabel();
}

[[noreturn]] void LeaveMenu()
{
    SetBackground(BlackColour);
    SetForeground(LightGreyColour);
    SlideMenuOut();
    // Whatever runs next finds the ANSI colours at their defaults.
    OpenConsole(State.ConsoleStream);
    WriteConsole(State.ConsoleStream, "\x1b[0m", false);
    CloseTextFile(State.ConsoleStream);
    RestoreScreen();
    CursorOn();
    ExitProgram(EscapeExitCode);
}

}  // namespace

void DrawMenuLabel()
{
    if (const Section* section = FindSection(State.MenuRow)) {
        WriteText(section->Label);
    }
}

void RunMenu()
{
    for (;;) {
        // Every showing copies the whole picture, where every label is plain.
        if (State.SkipSlideIn) {
            CopyMenuScreenFrom(1);
        } else {
            SlideMenuIn();
        }
        SetBackground(LabelBackground);
        SetForeground(HighlightForeground);
        SetCursor(LabelColumn, State.MenuRow);
        DrawMenuLabel();

        bool open = false;
        while (!open) {
            State.OpenKey = ReadKey();
            switch (State.OpenKey) {
            case DownCode:
                UnhighlightLabel();
                if (State.MenuRow > LastSectionId - 1) {
                    State.MenuRow = FirstSectionId - 1;
                }
                ++State.MenuRow;
                HighlightLabel();
                break;
            case UpCode:
                UnhighlightLabel();
                if (State.MenuRow < FirstSectionId + 1) {
                    State.MenuRow = LastSectionId + 1;
                }
                --State.MenuRow;
                HighlightLabel();
                break;
            case EndCode:
                UnhighlightLabel();
                State.MenuRow = LastSectionId;
                HighlightLabel();
                break;
            case HomeCode:
                UnhighlightLabel();
                State.MenuRow = FirstSectionId;
                HighlightLabel();
                break;
            case EnterCode:
            case WatchCode:
                SetBackground(BlackColour);
                ViewSection();
                open = true;
                break;
            case EscapeCode: LeaveMenu();
            default: break;
            }
        }
    }
}
