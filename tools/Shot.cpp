// vesk-shot DIR KEY...: runs the whole program on the headless host in directory DIR, feeds it
// the keys, and writes the screen to standard output once the program waits for a key after
// the last one (or has ended): 25 rows of 160 bytes, character and attribute for 80 cells, the
// format `ansilove -c 80` reads. The exit code is the program's when it ended, else 0.
//
// A key is a name (Up, Down, Left, Right, Home, End, PgUp, PgDn, Enter, Escape) or a single
// character, typed as such: `q`, `P`.

#include "console/TextConsole.h"
#include "core/Startup.h"
#include "host/headless/HeadlessHost.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace {

struct NamedKey {
    std::string_view Name;
    std::uint16_t Key;
};

// clang-format off
constexpr std::array<NamedKey, 10> NamedKeys = {{
    {"Up",     UpKey},
    {"Down",   DownKey},
    {"Left",   LeftKey},
    {"Right",  RightKey},
    {"Home",   HomeKey},
    {"End",    EndKey},
    {"PgUp",   PageUpKey},
    {"PgDn",   PageDownKey},
    {"Enter",  EnterKey},
    {"Escape", EscapeKey},
}};
// clang-format on

std::optional<std::uint16_t> KeyNamed(std::string_view name)
{
    for (const NamedKey& key : NamedKeys) {
        if (key.Name == name) {
            return key.Key;
        }
    }
    if (name.size() == 1) {
        return Key(static_cast<std::uint8_t>(name[0]));
    }
    return std::nullopt;
}

int Usage()
{
    std::fprintf(stderr, "usage: vesk-shot DIR [KEY...]  (KEY: Up Down Left Right Home End PgUp "
                         "PgDn Enter Escape, or one character)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        return Usage();
    }
    ResetHeadless();
    for (int i = 2; i < argc; ++i) {
        std::optional<std::uint16_t> key = KeyNamed(argv[i]);
        if (!key) {
            std::fprintf(stderr, "vesk-shot: no such key: %s\n", argv[i]);
            return Usage();
        }
        Headless.Keys.push_back(*key);
    }
    if (chdir(argv[1]) != 0) {
        std::fprintf(stderr, "vesk-shot: cannot enter %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    HeadlessResult result = RunHeadless(RunProgram);
    if (std::fwrite(Pc.TextScreen.data(), 1, Pc.TextScreen.size(), stdout) !=
            Pc.TextScreen.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vesk-shot: cannot write the picture: %s\n", std::strerror(errno));
        return 1;
    }
    return result.ExitCode >= 0 ? result.ExitCode : 0;
}
