// driver-instructions MODE: loads about 1 MB of art (../shared/art/ repeated) and feeds it
// once to the ANSI driver (raw: one write; cooked: 128-byte writes) or to libvterm (vterm);
// with MODE load it only loads. Run under callgrind by instructions-per-byte.sh, which takes
// the load-only count off the others.

#include "ArtSample.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"

#include <cstdio>
#include <string>
#include <vterm.h>

int main(int argc, char** argv)
{
    std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "load" && mode != "raw" && mode != "cooked" && mode != "vterm") {
        std::fprintf(stderr, "usage: driver-instructions load|raw|cooked|vterm\n");
        return 2;
    }
    std::vector<std::uint8_t> art = LoadArt(ArtDirectory(), 1 << 20);
    if (art.empty()) {
        std::fprintf(stderr, "driver-instructions: no art in %s\n", ArtDirectory().c_str());
        return 1;
    }
    if (mode == "raw") {
        AnsiWriteRaw(art.data(), art.size());
    } else if (mode == "cooked") {
        WriteCookedPieces(art);
    } else if (mode == "vterm") {
        VTerm* terminal = NewVterm();
        FeedVterm(terminal, art);
        vterm_free(terminal);
    }
    std::printf("%zu\n", art.size());
    return Pc.TextScreen[0] == 0xFF;  // keeps the screen writes observable
}
