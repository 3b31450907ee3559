#include "host/Host.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// FIXME: a stand-in that only prints the start-up text; the real terminal renderer replaces
// it.

void HostStart() {}

void HostTakeScreen() {}

void HostWriteText(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void HostPresent() {}

void HostShowProgress() {}

bool HostBreakPending()
{
    return false;
}

std::uint16_t HostReadKey()
{
    return 27;
}

bool HostRetrace()
{
    return true;
}

void HostAwaitRetrace(bool) {}

void HostPaletteLoaded() {}

void HostTone(int)
{
    std::fputc('\a', stdout);
}

void HostSilence() {}

void HostDelay(int delay_ms)
{
    usleep(static_cast<useconds_t>(delay_ms) * 1000);
}

void HostBell() {}

void HostExit(int exit_code, std::string_view message)
{
    if (!message.empty()) {
        std::printf("%.*s\n", static_cast<int>(message.size()), message.data());
    }
    std::fflush(stdout);
    std::_Exit(exit_code);
}
