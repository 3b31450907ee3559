/*
 * Gathers a file's bytes in memory, then replays them through the one global console, so each
 * drawing replaces the last.
 */
#include "ArtFile.h"

#include "console/AnsiDriver.h"
#include "console/FileServices.h"
#include "console/TextConsole.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

bool ReadArtFile(const char* tool, const std::string& name, std::vector<std::uint8_t>& art)
{
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, name.c_str(), std::strerror(errno));
        return false;
    }
    std::uint8_t block[65536];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
        art.insert(art.end(), block, block + count);
    }
    // fread returns 0 at end of file and on error alike; ferror tells them apart.
    bool failed = std::ferror(file) != 0;
    // Saved first because fclose may change errno.
    int read_errno = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    if (failed) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", tool, name.c_str(),
                     std::strerror(read_errno));
        return false;
    }
    // With no mark, find returns end() and nothing is erased.
    art.erase(std::find(art.begin(), art.end(), EndOfFileMark), art.end());
    return true;
}

void DrawArt(const std::vector<std::uint8_t>& art, std::vector<std::uint8_t>& scrolled_rows)
{
    Pc = PcConsole{};
    // Set after the assignment above, which would overwrite it.
    Pc.ScrolledOffRows = &scrolled_rows;
    ResetAnsiDriver();
    AnsiWriteCooked(art.data(), art.size());
    // Pc can outlive the caller's vector, so the pointer is dropped.
    Pc.ScrolledOffRows = nullptr;
}
