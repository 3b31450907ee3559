/*
 * Combines the console's primitive steps into whole operations on the screen, palette, cursor and
 * speaker, and resets the program's work buffers. Saving and restoring share the single
 * SavedScreen buffer in State, so a second save replaces the first.
 */
#include "console/ScreenRoutines.h"

#include "console/FileServices.h"
#include "core/ProgramState.h"

#include <cstring>

void SaveScreen()
{
    // The cursor sits in the two bytes after the 4000 cell bytes, column first; RestoreScreen
    // reads them in that order.
    State.SavedScreen[ScreenBytes] = static_cast<std::uint8_t>(GetCursorColumn());
    State.SavedScreen[ScreenBytes + 1] = static_cast<std::uint8_t>(GetCursorRow());
    CopyFromScreen(0, State.SavedScreen.data(), ScreenBytes);
}

void RestoreScreen()
{
    CopyToScreen(0, State.SavedScreen.data(), ScreenBytes);
    SetCursor(State.SavedScreen[ScreenBytes], State.SavedScreen[ScreenBytes + 1]);
}

void WaitRetrace()
{
    // A retrace already under way is let pass, so the caller always starts at the beginning
    // of one: at most one step per displayed frame.
    AwaitRetraceFlag(false);
    AwaitRetraceFlag(true);
}

void ClearBuffers()
{
    // Byte 0 is left alone, hence one byte fewer than the buffer's size.
    std::memset(State.PageBuffer.get() + 1, 0, PageBufferBytes - 1);
    for (int slot = 1; slot <= LineSlotCount; ++slot) {
        LineSlot(slot)[0] = 0;
    }
}

void SetPalette(const PaletteTable& palette)
{
    // The index is set before the wait so that the colour bytes follow the start of the retrace
    // directly.
    SetDacWriteIndex(0);
    WaitRetrace();
    WriteDacBytes(palette.data(), PaletteBytes);
}

void BlackPalette()
{
    static constexpr PaletteTable black{};
    SetPalette(black);
}

void Beep()
{
    constexpr int BeepHz = 1000;
    constexpr int BeepMs = 100;
    Tone(BeepHz);
    Delay(BeepMs);
    Silence();
}

void CursorOn()
{
    SetCursorShape(Pc.CursorStart & ~CursorHiddenBit, Pc.CursorEnd);
}

void CursorOff()
{
    SetCursorShape(Pc.CursorStart | CursorHiddenBit, Pc.CursorEnd);
}

bool FileExists(std::string_view name)
{
    return name.empty() || !FindOrdinaryFile(name).empty();
}
