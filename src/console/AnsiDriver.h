#pragma once

// The ANSI console driver behind standard output, with the semantics of the DOS driver: it
// draws into the TextScreen at the one hardware cursor (console/TextConsole.h).

#include <cstddef>
#include <cstdint>

// Puts the driver in its power-on state: attribute 07h, wrap on, nothing saved, no sequence
// under way.
void ResetAnsiDriver();

// Drops the sequence under way, if any, a quoted string that never closed included: the next
// byte is taken as text. The colours, the wrap switch and the saved position stay.
void EndAnsiSequence();

// Bytes exactly as the driver receives them: TAB and Ctrl-Z are glyphs.
void AnsiWriteRaw(const std::uint8_t* bytes, std::size_t count);

// A DOS handle write in cooked mode: TAB becomes spaces up to DOS's next tab stop and a
// Ctrl-Z ends this write; the rest goes to the driver.
void AnsiWriteCooked(const std::uint8_t* bytes, std::size_t count);
