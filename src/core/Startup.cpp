#include "core/Startup.h"

#include "console/DosServices.h"
#include "console/ScreenRoutines.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "menu/Menu.h"

namespace {

constexpr int MissingFileExitCode = 205;
constexpr int InvalidFileExitCode = 215;

// The two handled failures: a message at the cursor where the program started, a beep, the
// cursor back on. The screen is not touched otherwise; nothing has been saved yet.
[[noreturn]] void FailStartUp(std::string_view message, int exit_code)
{
    WriteText(message);
    WriteLineEnd();
    Beep();
    CursorOn();
    ExitProgram(exit_code);
}

}  // namespace

void RunProgram()
{
    StartConsole();
    SetBreakChecking(false);
    CursorOff();
    if (!FileExists(DataFileName)) {
        FailStartUp("VESK-01.DAT File Missing", MissingFileExitCode);
    }
    if (!CheckDataFile()) {
        FailStartUp("VESK-01.DAT File Invalid", InvalidFileExitCode);
    }
    SaveScreen();
    SetTextMode();
    CursorOff();
    State.MenuRow = FirstSectionId;
    RunMenu();
}
