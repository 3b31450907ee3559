#include "host/terminal/PackedRows.h"

#include <utility>

PackedRows::PackedRows(const ShownFrame& next, TerminalModel& model)
    : Model(model), Next(std::move(model.SparePackedCells))
{
    Next.resize(CellCount);
    Pack(Next, next, NextUnknown);
    for (int row = 0; row < ScreenRows; ++row) {
        NextHashes[static_cast<std::size_t>(row)] = Hash(Next, row);
    }
    if (!model.Valid || model.PackedCells.size() != CellCount) {
        model.PackedCells.resize(CellCount);
        Pack(model.PackedCells, model.Frame, ShownUnknown);
        for (int row = 0; row < ScreenRows; ++row) {
            model.RowHashes[static_cast<std::size_t>(row)] = Hash(model.PackedCells, row);
        }
    }
}

PackedRows::~PackedRows()
{
    Model.PackedCells.swap(Next);
    Model.SparePackedCells = std::move(Next);
    Model.RowHashes = NextHashes;
}

void PackedRows::Scroll(const ScrollPlan& plan, const ShownCell& fill)
{
    MoveRows(Model.PackedCells.data(), ScreenColumns, plan, PackCell(fill, ShownUnknown));
    MoveRows(Model.RowHashes.data(), 1, plan, std::uint64_t{0});
    int shift = std::abs(plan.Shift);
    int first = plan.Shift > 0 ? plan.Bottom - shift + 1 : plan.Top;
    for (int row = first; row < first + shift; ++row) {
        Model.RowHashes[static_cast<std::size_t>(row)] = Hash(Model.PackedCells, row);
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

void PackedRows::Pack(std::vector<std::uint64_t>& packed, const ShownFrame& frame,
                      std::uint64_t unknown)
{
    std::uint64_t foreground_bits = ForegroundBits();
    for (std::size_t index = 0; index < CellCount; ++index) {
        packed[index] = PackCell(frame.Cells[index], unknown, foreground_bits);
    }
}

std::uint64_t PackedRows::Hash(const std::vector<std::uint64_t>& packed, int row)
{
    std::uint64_t hash = 0;
    auto first = packed.begin() + row * ScreenColumns;
    for (auto cell = first; cell != first + ScreenColumns; ++cell) {
        hash = (hash ^ *cell) * 0x9E3779B97F4A7C15;
        hash ^= hash >> 32;
    }
    return hash;
}
