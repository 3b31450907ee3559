#pragma once

// The seam under the emulated PC: the few things it needs from the machine it runs on.
// Exactly one host is linked into a program: terminal/ for vesk, web/ for vesk in a browser
// page, headless/ for the tests.
// The console state (screen cells, cursor, palette) is plain data in console/TextConsole.h;
// a host only reads it.

#include <cstdint>
#include <string_view>

// Called once by console start, before anything is drawn or read.
void HostStart();

// The first video mode set: from here on the program owns the display.
void HostTakeScreen();

// Text the DirectConsole writes while the program does not own the display yet (the
// start-up messages). The host shows it like any program's output.
void HostWriteText(std::string_view text);

// Show the screen as it is now (cells, cursor, palette).
void HostPresent();

// True when a Ctrl-C waits in the input; it is taken out of the input.
bool HostBreakPending();

// The next key as the BIOS returns it: character code in the low byte, scan code in the
// high byte. Blocks until a key comes; the screen is shown before the wait.
std::uint16_t HostReadKey();

// The vertical retrace flag (port 3DAh bit 3) as it reads now.
bool HostRetrace();

// Sleeps until the retrace flag reads `set`; returns at once when it already does.
void HostAwaitRetrace(bool set);

// The DAC has been loaded with new colours.
void HostPaletteLoaded();

// Speaker and timer.
void HostTone(int frequency_hz);
void HostSilence();
void HostDelay(int delay_ms);
void HostBell();

// Ends the program with `exit_code`. The display is given back first, then `message`, when
// not empty, goes to standard output as one line.
[[noreturn]] void HostExit(int exit_code, std::string_view message);
