// vesk-render FILE (or - for standard input): draws an ANSI art file with vesk's console
// driver on a cleared 80x25 screen and writes the picture to standard output in the plain
// "binary" screen format (160 bytes a row: character, attribute, for 80 cells), which ansilove
// reads with `-c 80`. Every row that scrolled off the top comes first, then the final screen
// without its trailing rows that are blank in 07h.

#include "ArtFile.h"
#include "console/TextConsole.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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
    if (!ReadArtFile("vesk-render", name, art)) {
        return 1;
    }

    std::vector<std::uint8_t> picture;
    DrawArt(art, picture);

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
