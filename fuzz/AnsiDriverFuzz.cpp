// libFuzzer target for the ANSI driver. The input is a series of pieces, each a header byte
// (bit 7: cooked entry point, bits 0-6: length) and up to that many bytes. After every piece
// the cursor must be on the screen. The raw pieces are then replayed with neighbouring raw
// pieces joined into one write: the parser keeps its state across writes, so the screen, the
// cursor and the bells must come out the same.

#include "console/AnsiDriver.h"
#include "console/TextConsole.h"
#include "host/headless/HeadlessHost.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

struct Piece {
    bool Cooked = false;
    std::vector<std::uint8_t> Bytes;
};

struct Outcome {
    ScreenCells Cells{};
    int CursorColumn = 0;
    int CursorRow = 0;
    std::size_t Bells = 0;
};

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

Outcome Play(const std::vector<Piece>& pieces)
{
    Pc = PcConsole{};
    ResetAnsiDriver();
    ResetHeadless();
    for (const Piece& piece : pieces) {
        if (piece.Cooked) {
            AnsiWriteCooked(piece.Bytes.data(), piece.Bytes.size());
        } else {
            AnsiWriteRaw(piece.Bytes.data(), piece.Bytes.size());
        }
        Require(Pc.CursorColumn >= 1 && Pc.CursorColumn <= ScreenColumns);
        Require(Pc.CursorRow >= 1 && Pc.CursorRow <= ScreenRows);
    }
    return {Pc.TextScreen, Pc.CursorColumn, Pc.CursorRow, Headless.Sounds.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<Piece> pieces;
    for (std::size_t at = 0; at < size;) {
        std::uint8_t header = data[at++];
        std::size_t length = std::min<std::size_t>(header & 0x7F, size - at);
        pieces.push_back({
            (header & 0x80) != 0, {data + at, data + at + length}
        });
        at += length;
    }
    Outcome split = Play(pieces);

    std::vector<Piece> joined;
    for (const Piece& piece : pieces) {
        if (!piece.Cooked && !joined.empty() && !joined.back().Cooked) {
            joined.back().Bytes.insert(joined.back().Bytes.end(), piece.Bytes.begin(),
                                       piece.Bytes.end());
        } else {
            joined.push_back(piece);
        }
    }
    Outcome whole = Play(joined);
    Require(split.Cells == whole.Cells);
    Require(split.CursorColumn == whole.CursorColumn && split.CursorRow == whole.CursorRow);
    Require(split.Bells == whole.Bells);
    return 0;
}
