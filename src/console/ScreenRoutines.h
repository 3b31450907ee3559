#pragma once

// Small screen and device routines on top of the text console and the file services.

#include "console/TextConsole.h"

#include <string_view>

// Records the cursor, then copies the screen, into SavedScreen.
void SaveScreen();
// Copies SavedScreen back to the screen, then puts the cursor where it was.
void RestoreScreen();
// Returns at the start of the next vertical retrace.
void WaitRetrace();
// PageBuffer bytes 1 to 64000 := 0; LineStore slots 1 to 255 empty (their characters stay).
void ClearBuffers();
// Loads all 256 DAC entries during one retrace.
void SetPalette(const PaletteTable& palette);
// Every colour black until the palette is loaded again.
void BlackPalette();
// 1000 Hz for 100 ms.
void Beep();
// Clear or set the hide bit of the cursor's start scan line; the scan lines stay.
void CursorOn();
void CursorOff();
// True when `name` is an ordinary file; an empty name answers true.
bool FileExists(std::string_view name);
