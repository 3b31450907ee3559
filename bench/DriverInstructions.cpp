// driver-instructions STREAM MODE: makes about 1 MB of input (STREAM art: ../shared/art/
// repeated; lines: coloured text lines that scroll the screen once each; short: short plain
// lines that do the same) and feeds it
// once to the ANSI driver (raw: one write; cooked: 128-byte writes) or to libvterm (vterm);
// with MODE load it only makes the input. Run under callgrind by instructions-per-byte.sh,
// which takes the load-only count off the others.

#include "ArtSample.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"

#include <cstdio>
#include <string>
#include <vterm.h>

int main(int argc, char** argv)
{
    std::string stream = argc == 3 ? argv[1] : "";
    std::string mode = argc == 3 ? argv[2] : "";
    if ((stream != "art" && stream != "lines" && stream != "short") ||
        (mode != "load" && mode != "raw" && mode != "cooked" && mode != "vterm")) {
        std::fprintf(stderr, "usage: driver-instructions art|lines|short load|raw|cooked|vterm\n");
        return 2;
    }
    constexpr std::size_t least_bytes = 1 << 20;
    std::vector<std::uint8_t> input = stream == "art"     ? LoadArt(ArtDirectory(), least_bytes)
                                      : stream == "lines" ? ColouredLines(least_bytes)
                                                          : ShortLines(least_bytes);
    if (input.empty()) {
        std::fprintf(stderr, "driver-instructions: no art in %s\n", ArtDirectory().c_str());
        return 1;
    }
    if (mode == "raw") {
        AnsiWriteRaw(input.data(), input.size());
    } else if (mode == "cooked") {
        WriteCookedPieces(input);
    } else if (mode == "vterm") {
        VTerm* terminal = NewVterm();
        FeedVterm(terminal, input);
        vterm_free(terminal);
    }
    std::printf("%zu\n", input.size());
    return Pc.TextScreen[0] == 0xFF;  // keeps the screen writes observable
}
