// libFuzzer target for the line reader. The input becomes a regular file, which is read line
// by line to its end. Every line must fit its 256-byte slot, and the lines must be the file's
// bytes up to its first Ctrl-Z cut at each CR (one LF after a CR belongs to the line end),
// each kept to 255 characters. Reading must end: a read that takes nothing is the last.

#include "console/FileServices.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// One scratch file for the whole run, removed when the fuzzer ends.
struct ScratchFile {
    std::string Path;
    ScratchFile()
    {
        const char* directory = std::getenv("TMPDIR");
        std::string pattern = std::string(directory ? directory : "/tmp") + "/vesk-fuzz-XXXXXX";
        int handle = mkstemp(pattern.data());
        if (handle < 0) {
            std::abort();
        }
        close(handle);
        Path = pattern;
    }
    ~ScratchFile()
    {
        unlink(Path.c_str());
    }
};

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The lines the rule gives for `bytes`.
std::vector<std::string> ExpectedLines(std::string bytes)
{
    bytes.erase(std::min(bytes.find('\x1a'), bytes.size()));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = std::min(bytes.find('\r', at), bytes.size());
        lines.push_back(bytes.substr(at, std::min<std::size_t>(end - at, MaxLineLength)));
        at = end + 1;
        if (at < bytes.size() && bytes[at] == '\n') {
            ++at;
        }
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFile scratch;
    std::FILE* file = std::fopen(scratch.Path.c_str(), "wb");
    Require(file && std::fwrite(data, 1, size, file) == size && std::fclose(file) == 0);

    std::vector<std::string> expected =
        ExpectedLines(std::string(reinterpret_cast<const char*>(data), size));
    TextFile text;
    OpenTextFile(text, scratch.Path);
    // Exactly the slot's size, so that AddressSanitizer sees a write past it.
    std::vector<std::uint8_t> slot(1 + MaxLineLength);
    std::size_t lines = 0;
    while (!EndOfFile(text)) {
        Require(lines < expected.size());
        ReadLine(text, slot.data());
        Require(std::string(slot.begin() + 1, slot.begin() + 1 + slot[0]) == expected[lines]);
        ++lines;
    }
    Require(lines == expected.size());
    ReadLine(text, slot.data());
    Require(slot[0] == 0);
    CloseTextFile(text);
    return 0;
}
