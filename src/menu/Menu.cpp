#include "menu/Menu.h"

#include "console/DosServices.h"
#include "console/FileServices.h"
#include "console/ScreenRoutines.h"
#include "core/ProgramState.h"

namespace {

constexpr int EscapeExitCode = 205;

// FIXME: the menu itself is not written yet; until it is, the program leaves at once, the
// way Escape in the menu leaves it.
[[noreturn]] void LeaveMenuPlaceholder()
{
    OpenConsole(State.ConsoleStream);
    WriteConsole(State.ConsoleStream, "\x1b[0m", false);
    CloseTextFile(State.ConsoleStream);
    RestoreScreen();
    CursorOn();
    ExitProgram(EscapeExitCode);
}

}  // namespace

void RunMenu()
{
    LeaveMenuPlaceholder();
}
