#include "console/AnsiDriver.h"

#include "console/TextConsole.h"

#include <string_view>

// FIXME: a plain teletype until the escape sequence interpreter is in.

void ResetAnsiDriver() {}

void AnsiWriteRaw(const std::uint8_t* bytes, std::size_t count)
{
    WriteText(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

void AnsiWriteCooked(const std::uint8_t* bytes, std::size_t count)
{
    AnsiWriteRaw(bytes, count);
}
