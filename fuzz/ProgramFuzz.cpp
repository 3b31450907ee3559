// libFuzzer target for the whole program on the headless host. The input is a key script and
// the text of the eight sections: its first byte says how many of the following bytes are
// keys (each picks one of the keys the menu and the view know, or a plain character), and the
// rest, cut at each 0xFF byte, gives the sections' text, random bytes and escape sequences
// included. The data file holds every marker, each followed by its section's text. Every run
// must end, by the program's exit or by waiting for a key after the last one, and nothing may
// be read or written outside a buffer (AddressSanitizer watches that).

#include "console/AnsiDriver.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "core/Startup.h"
#include "host/headless/HeadlessHost.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A directory of its own for the whole run. The program runs in it, but the fuzzer reads its
// corpus by relative names between runs, so each run goes back to where it was.
struct ScratchDirectory {
    std::string Path;
    ScratchDirectory()
    {
        const char* directory = std::getenv("TMPDIR");
        std::string pattern = std::string(directory ? directory : "/tmp") + "/vesk-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        Path = pattern;
    }
    ~ScratchDirectory()
    {
        unlink((Path + "/" + std::string(DataFileName)).c_str());
        rmdir(Path.c_str());
    }
};

// clang-format off
constexpr std::array<std::uint16_t, 12> Keys = {
    UpKey,    DownKey,   PageUpKey, PageDownKey, HomeKey, EndKey,
    EnterKey, EscapeKey, Key('q'),  Key(0, 113), Key(3),  Key('P'),
};
// clang-format on

std::uint16_t KeyOf(std::uint8_t byte)
{
    return byte < 2 * Keys.size() ? Keys[byte % Keys.size()] : Key(byte);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchDirectory scratch;
    std::size_t key_count = size > 0 ? std::min<std::size_t>(data[0], size - 1) : 0;
    const std::uint8_t* text = data + 1 + key_count;
    const std::uint8_t* end = data + size;

    std::string file = "vesk 07/94\r\n";
    for (const Section& section : SectionTable) {
        file += std::string(section.Marker) + "\r\n";
        while (text < end && *text != 0xFF) {
            file += static_cast<char>(*text++);
        }
        text += text < end ? 1 : 0;
        file += "\r\n";
    }
    std::FILE* out = std::fopen((scratch.Path + "/" + std::string(DataFileName)).c_str(), "wb");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() ||
        std::fclose(out) != 0) {
        std::abort();
    }

    Pc = PcConsole{};
    State = ProgramState{};
    ResetAnsiDriver();
    ResetHeadless();
    for (std::size_t i = 0; i < key_count; ++i) {
        Headless.Keys.push_back(KeyOf(data[1 + i]));
    }
    int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0 || chdir(scratch.Path.c_str()) != 0) {
        std::abort();
    }
    HeadlessResult result = RunHeadless(RunProgram);
    if (fchdir(here) != 0 || close(here) != 0) {
        std::abort();
    }
    if (result.ExitCode < 0 && !result.KeysRanOut) {
        std::abort();
    }
    return 0;
}
