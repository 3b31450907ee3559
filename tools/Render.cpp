// vesk-render FILE (or - for standard input): draws an ANSI art file with vesk's console
// driver on a cleared 80x25 screen and writes the picture to standard output in the plain
// "binary" screen format (160 bytes a row: character, attribute, for 80 cells), which ansilove
// reads with `-c 80`. Every row that scrolled off the top comes first, then the final screen
// without its trailing rows that are blank in 07h.
//
// The bytes go through the cooked entry point, as DOS's TYPE sends them: TAB becomes spaces
// up to DOS's tab stop. TYPE would stop at the first Ctrl-Z anyway, and so does the file cut
// here, so that the SAUCE record after it is never drawn, whatever the size of the writes.

#include "console/AnsiDriver.h"
#include "console/FileServices.h"
#include "console/TextConsole.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The whole of `name` ("-": standard input), or an error message.
bool ReadWholeFile(const std::string& name, std::vector<std::uint8_t>& bytes, std::string& error)
{
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::uint8_t block[65536];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + count);
    }
    bool failed = std::ferror(file) != 0;
    int read_errno = errno;
    if (file != stdin) {
        std::fclose(file);
    }
    if (failed) {
        error = std::strerror(read_errno);
    }
    return !failed;
}

bool IsBlankRow(const std::uint8_t* row)
{
    for (int i = 0; i < RowBytes; i += 2) {
        if (row[i] != BlankCharacter || row[i + 1] != StandardAttribute) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesk-render FILE (or - for standard input)\n");
        return 2;
    }
    std::string name = argv[1];
    std::vector<std::uint8_t> art;
    std::string error;
    if (!ReadWholeFile(name, art, error)) {
        std::fprintf(stderr, "vesk-render: cannot read %s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    art.erase(std::find(art.begin(), art.end(), EndOfFileMark), art.end());

    std::vector<std::uint8_t> picture;
    Pc = PcConsole{};
    Pc.ScrolledOffRows = &picture;
    ResetAnsiDriver();
    AnsiWriteCooked(art.data(), art.size());
    Pc.ScrolledOffRows = nullptr;

    int rows = ScreenRows;
    while (rows > 0 && IsBlankRow(Pc.TextScreen.data() + (rows - 1) * RowBytes)) {
        --rows;
    }
    picture.insert(picture.end(), Pc.TextScreen.begin(), Pc.TextScreen.begin() + rows * RowBytes);
    if (std::fwrite(picture.data(), 1, picture.size(), stdout) != picture.size() ||
        std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vesk-render: cannot write the picture: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
