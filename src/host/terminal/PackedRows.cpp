#include "host/terminal/PackedRows.h"

PackedRows::PackedRows(const ShownFrame& next, TerminalModel& model)
    : Model(model), Shown(model.PackedCells[model.PackedShown]),
      Next(model.PackedCells[1 - model.PackedShown])
{
    Pack(Next, NextHashes, next, NextUnknown);
    if (!model.Valid) {
        Pack(Shown, model.RowHashes, model.Frame, ShownUnknown);
    }
}

PackedRows::~PackedRows()
{
    Model.PackedShown = 1 - Model.PackedShown;
    Model.RowHashes = NextHashes;
}

void PackedRows::Scroll(const ScrollPlan& plan, const ShownCell& fill)
{
    MoveRows(Shown.data(), ScreenColumns, plan, PackCell(fill, ShownUnknown));
    MoveRows(Model.RowHashes.data(), 1, plan, std::uint64_t{0});
    int shift = std::abs(plan.Shift);
    int first = plan.Shift > 0 ? plan.Bottom - shift + 1 : plan.Top;
    for (int row = first; row < first + shift; ++row) {
        Model.RowHashes[static_cast<std::size_t>(row)] = Hash(Shown, row);
    }
}

std::uint64_t PackedRows::ForegroundBits()
{
    ShownCell foreground;
    foreground.Character = 0;
    foreground.Foreground = {0xFF, 0xFF, 0xFF};
    std::uint64_t bits = 0;
    std::memcpy(&bits, &foreground, sizeof bits);
    return bits;
}

std::uint64_t PackedRows::PackCell(const ShownCell& cell, std::uint64_t unknown,
                                   std::uint64_t foreground_bits)
{
    static_assert(sizeof(ShownCell) == sizeof(std::uint64_t));
    std::uint64_t value = 0;
    std::memcpy(&value, &cell, sizeof value);
    value &= GlyphIsBlank(cell.Character) ? ~foreground_bits : ~std::uint64_t{0};
    return cell.Unknown ? unknown : value;
}

void PackedRows::Pack(Cells& packed, std::array<std::uint64_t, ScreenRows>& hashes,
                      const ShownFrame& frame, std::uint64_t unknown)
{
    // What each glyph keeps of a cell: all of it, or all but the foreground for a blank.
    static const std::array<std::uint64_t, 256> Keeps = [] {
        std::array<std::uint64_t, 256> keeps{};
        for (std::size_t glyph = 0; glyph < keeps.size(); ++glyph) {
            keeps[glyph] = GlyphIsBlank(static_cast<std::uint8_t>(glyph)) ? ~ForegroundBits()
                                                                          : ~std::uint64_t{0};
        }
        return keeps;
    }();
    // A row's cells are packed and hashed in one pass.
    for (std::size_t row = 0; row < ScreenRows; ++row) {
        std::uint64_t hash = 0;
        for (std::size_t index = row * ScreenColumns; index < (row + 1) * ScreenColumns; ++index) {
            const ShownCell& cell = frame.Cells[index];
            std::uint64_t value = 0;
            std::memcpy(&value, &cell, sizeof value);
            value = cell.Unknown ? unknown : value & Keeps[cell.Character];
            packed[index] = value;
            hash = HashStep(hash, value);
        }
        hashes[row] = hash;
    }
}

std::uint64_t PackedRows::Hash(const Cells& packed, int row)
{
    std::uint64_t hash = 0;
    auto first = packed.begin() + row * ScreenColumns;
    for (auto cell = first; cell != first + ScreenColumns; ++cell) {
        hash = HashStep(hash, *cell);
    }
    return hash;
}
