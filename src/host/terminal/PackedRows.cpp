/*
 * Turns screens into frames of packed 64-bit cells with row hashes, and compares the next frame
 * with what the terminal shows. MakeFrameCells reuses the rows of its last result where it can and
 * converts the rest through MakeRow. A PackedRows then sets that frame against the model's packed
 * cells: AlikeByShift and Same serve the scroll search, Scroll applies a chosen plan, and Compare
 * finds the columns left to write. Its destructor stores the next frame in the model, so the
 * following PackedRows starts from there. The shown cells are reached through Model.PackedOrder,
 * while the hashes stand in plain screen order.
 */
#include "host/terminal/PackedRows.h"

namespace {

// The 160 bytes of row `row` of `screen`.
const std::uint8_t* ScreenRow(const ScreenCells& screen, int row)
{
    return screen.data() + row * ScreenColumns * 2;
}

// A hash of row `row` of `screen`, eight bytes at a time: equal rows hash alike, and most
// rows that differ do not.
std::uint64_t ScreenRowHash(const ScreenCells& screen, int row)
{
    const std::uint8_t* bytes = ScreenRow(screen, row);
    std::uint64_t hash = 0;
    for (int at = 0; at < ScreenColumns * 2; at += 8) {
        std::uint64_t eight = 0;
        std::memcpy(&eight, bytes + at, sizeof eight);
        // The multiplication after each step makes the order of the words count, not just which
        // words occur.
        hash = (hash ^ eight) * 0x9E3779B97F4A7C15;
    }
    return hash;
}

bool ScreenRowsSame(const ScreenCells& one, int one_row, const ScreenCells& other, int other_row)
{
    return std::memcmp(ScreenRow(one, one_row), ScreenRow(other, other_row), ScreenColumns * 2) ==
           0;
}

}  // namespace

// Own is declared before Next and NextHashes, so it is allocated by the time those two references
// bind to its arrays.
PackedRows::PackedRows(const ShownFrame& next, TerminalModel& model)
    : Model(model), Shown(model.PackedCells), Own(std::make_unique<PackedFrame>()),
      Next(Own->Cells), NextHashes(Own->Hashes)
{
    Pack(Own->Cells, Own->Hashes, next, NextUnknown);
    // An invalid model's packed cells and hashes cannot be relied on, so they are made again from
    // its frame. The order is reset first because Pack writes row r at place r.
    if (!model.Valid) {
        ShownInOrder();
        Pack(Shown, model.RowHashes, model.Frame, ShownUnknown);
    }
}

// Only references to `next` are kept, and the destructor still reads them, so the PackedFrame must
// outlive this object and stay unchanged meanwhile.
PackedRows::PackedRows(const PackedFrame& next, TerminalModel& model)
    : Model(model), Shown(model.PackedCells), Next(next.Cells), NextHashes(next.Hashes)
{
    if (!model.Valid) {
        ShownInOrder();
        Pack(Shown, model.RowHashes, model.Frame, ShownUnknown);
    }
}

void PackedRows::PackRows(PackedFrame& packed, const ShownFrame& frame)
{
    Pack(packed.Cells, packed.Hashes, frame, NextUnknown);
}

PackedRows::~PackedRows()
{
    for (int row = 0; row < ScreenRows; ++row) {
        // A row that is the same already holds these very numbers and this hash, so skipping it
        // loses nothing. Writing one row does not disturb the later checks, as each looks only at
        // its own row.
        if (!Same(row, row)) {
            auto first = static_cast<std::size_t>(row * ScreenColumns);
            std::memcpy(ShownRow(row), &Next[first], ScreenColumns * sizeof(std::uint64_t));
            Model.RowHashes[static_cast<std::size_t>(row)] =
                NextHashes[static_cast<std::size_t>(row)];
        }
    }
}

void PackedRows::Scroll(const ScrollPlan& plan, const ShownCell& fill)
{
    // Both caches are keyed by row number, and after the move a number stands for other content.
    Known = NoneKnown();
    DifferingKnown = {};
    // The rows the content leaves hold the rows brought in.
    auto region = Model.PackedOrder.begin() + plan.Top;
    auto region_end = Model.PackedOrder.begin() + plan.Bottom + 1;
    int shift = std::abs(plan.Shift);
    // Only the order turns; no packed cells are copied. With Top 0, Bottom 4 and Shift 2 the
    // places 0 1 2 3 4 become 2 3 4 0 1, and with Shift -2 they become 3 4 0 1 2. The places of
    // the rows that left end up where the new rows come in.
    std::rotate(region, plan.Shift > 0 ? region + shift : region_end - shift, region_end);
    // The hashes do not go through PackedOrder, so they have to be moved themselves. The zeros
    // filled in here are replaced in the loop below.
    MoveRows(Model.RowHashes.data(), 1, plan, std::uint64_t{0});
    // With Bottom 4 and a shift of 2 up, the rows brought in are 3 and 4; for a move down they
    // start at Top.
    int first = plan.Shift > 0 ? plan.Bottom - shift + 1 : plan.Top;
    // Packed as a shown cell, so that a fill of unknown content matches no cell of the next frame.
    std::uint64_t packed_fill = PackCell(fill, ShownUnknown);
    std::uint64_t fill_bits = CellBits(fill);
    std::uint64_t fill_hash = 0;
    for (int row = first; row < first + shift; ++row) {
        std::uint64_t* cells = ShownRow(row);
        std::fill(cells, cells + ScreenColumns, packed_fill);
        // The rows brought in are all alike, so one hash, taken from the first once it is filled,
        // serves for each.
        fill_hash = row == first ? Hash(cells) : fill_hash;
        Model.RowHashes[static_cast<std::size_t>(row)] = fill_hash;
        // As numbers: a ShownCell is copied member by member.
        ShownCell* shown = ShownRowCells(Model, row);
        for (int column = 0; column < ScreenColumns; ++column) {
            std::memcpy(static_cast<void*>(&shown[column]), &fill_bits, sizeof fill_bits);
        }
    }
}

// Looks each next row's hash up among the shown rows instead of comparing every pair. Equal hashes
// only make a pair a candidate; Same still has to confirm it.
PackedRows::RowsByShift PackedRows::AlikeByShift() const
{
    RowsByHash shown(Model.RowHashes);
    RowsByShift alike{};
    for (int next_row = 0; next_row < ScreenRows; ++next_row) {
        std::uint32_t shown_rows = shown.Rows(NextHashes[static_cast<std::size_t>(next_row)]);
        // Each turn takes the lowest set bit and then clears it: 1010 in binary gives row 1, then
        // 1000 gives row 3.
        for (; shown_rows != 0; shown_rows &= shown_rows - 1) {
            // Next row 3 found at shown row 5 is shift 2, kept at index ScreenRows + 1. Shifts run
            // from -(ScreenRows - 1) to ScreenRows - 1, so the index starts at 0 and stays within
            // the array.
            int shift = std::countr_zero(shown_rows) - next_row;
            alike[static_cast<std::size_t>(shift + ScreenRows - 1)] |= std::uint32_t{1} << next_row;
        }
    }
    return alike;
}

RowsByHash::RowsByHash(const std::array<std::uint64_t, ScreenRows>& hashes)
{
    for (int row = 0; row < ScreenRows; ++row) {
        std::uint64_t hash = hashes[static_cast<std::size_t>(row)];
        std::size_t slot = SlotOf(hash);
        // A taken place with another hash sends the search to the next one, around the end if need
        // be. It ends because at most 32 rows go into 64 places. Rows of equal hash share a place
        // and add their bits to it.
        while (Slots[slot].Rows != 0 && Slots[slot].Hash != hash) {
            slot = (slot + 1) % SlotCount;
        }
        Slots[slot].Hash = hash;
        Slots[slot].Rows |= std::uint32_t{1} << row;
    }
}

std::uint32_t RowsByHash::Rows(std::uint64_t hash) const
{
    // A free place ends the search: nothing is ever removed, so a stored hash cannot lie beyond
    // one. Rows marks a place as taken, not Hash, so a hash of 0 works like any other.
    for (std::size_t slot = SlotOf(hash); Slots[slot].Rows != 0; slot = (slot + 1) % SlotCount) {
        if (Slots[slot].Hash == hash) {
            return Slots[slot].Rows;
        }
    }
    return 0;
}

ColumnSet PackedRows::Compare(int row) const
{
    const std::uint64_t* next = &Next[static_cast<std::size_t>(row * ScreenColumns)];
    const std::uint64_t* shown = ShownRow(row);
    // A word of the set at a time, without a branch a cell: four columns' bits at a time,
    // from the word's last column down.
    static_assert(ScreenColumns % 4 == 0);
    // The lowest of the four bits is the lowest column, as ColumnSet expects.
    auto four_from = [next, shown](int column) {
        auto differs = [next, shown](int at) { return std::uint64_t{next[at] != shown[at]}; };
        return differs(column) | differs(column + 1) << 1 | differs(column + 2) << 2 |
               differs(column + 3) << 3;
    };
    std::array<std::uint64_t, 2> words{};
    // Each turn pushes the groups already taken up by four bits, so going down from the last
    // column leaves column 64 in bit 0.
    for (int column = ScreenColumns - 4; column >= 64; column -= 4) {
        words[1] = words[1] << 4 | four_from(column);
    }
    // Sixteen turns fill the word exactly: the group of column 60, taken first, ends in bits 60 to
    // 63.
    for (int column = 60; column >= 0; column -= 4) {
        words[0] = words[0] << 4 | four_from(column);
    }
    return ColumnSet(words);
}

void PackedRows::ShownInOrder()
{
    for (std::size_t row = 0; row < ScreenRows; ++row) {
        Model.PackedOrder[row] = static_cast<std::uint8_t>(row);
    }
}

// Reads the mask off a real ShownCell, so it follows the struct's layout and the machine's byte
// order. Members not set here must default to zero bits, or the mask would cover more than the
// foreground.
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
    // A blank shows no foreground, so two spaces on the same background pack alike whatever their
    // foregrounds are.
    value &= GlyphIsBlank(cell.Character) ? ~foreground_bits : ~std::uint64_t{0};
    return cell.Unknown ? unknown : value;
}

// Holds PackCell's masks by glyph, so that the loops over whole frames look one up instead of
// working it out for each cell. The two must agree, since Scroll packs its fill with PackCell and
// the result is compared with cells packed through this table.
const std::array<std::uint64_t, 256> PackedRows::Keeps = [] {
    std::array<std::uint64_t, 256> keeps{};
    for (std::size_t glyph = 0; glyph < keeps.size(); ++glyph) {
        keeps[glyph] =
            GlyphIsBlank(static_cast<std::uint8_t>(glyph)) ? ~ForegroundBits() : ~std::uint64_t{0};
    }
    return keeps;
}();

void PackedRows::Pack(Cells& packed, std::array<std::uint64_t, ScreenRows>& hashes,
                      const ShownFrame& frame, std::uint64_t unknown)
{
    // A row's cells are packed and hashed in one pass.
    for (std::size_t row = 0; row < ScreenRows; ++row) {
        std::uint64_t hash = 0;
        for (std::size_t index = row * ScreenColumns; index < (row + 1) * ScreenColumns; ++index) {
            const ShownCell& cell = frame.Cells[index];
            std::uint64_t value = 0;
            std::memcpy(&value, &cell, sizeof value);
            // The unknown value replaces the whole cell, so leftover colours or glyph in an
            // unknown cell never reach the comparison or the hash.
            value = cell.Unknown ? unknown : value & Keeps[cell.Character];
            packed[index] = value;
            hash = HashStep(hash, value);
        }
        hashes[row] = hash;
    }
}

void PackedRows::MakeRow(ShownFrame& frame, PackedFrame& packed, int row,
                         const std::uint8_t* screen_row, const AttributeLooks& looks,
                         bool solid_blocks)
{
    // Chosen once for the row, so that the loop over its cells does not carry the test when solid
    // blocks are off.
    if (solid_blocks) {
        MakeRowOf<true>(frame, packed, row, screen_row, looks);
    } else {
        MakeRowOf<false>(frame, packed, row, screen_row, looks);
    }
}

template <bool SolidBlocks>
void PackedRows::MakeRowOf(ShownFrame& frame, PackedFrame& packed, int row,
                           const std::uint8_t* screen_row, const AttributeLooks& looks)
{
    auto first = static_cast<std::size_t>(row * ScreenColumns);
    ShownCell* cells = &frame.Cells[first];
    std::uint64_t* packed_cells = &packed.Cells[first];
    std::uint64_t hash = 0;
    // Four cells a turn of the loop (GCC and clang both take this).
#pragma GCC unroll 4
    for (int column = 0; column < ScreenColumns; ++column) {
        std::uint8_t glyph = screen_row[column * 2];
        std::uint64_t shown = looks[screen_row[column * 2 + 1]];
        // A full block shows only its foreground, so red on blue becomes a space on red. It then
        // packs the same as any other blank on red.
        if (SolidBlocks && glyph == FullBlock) {
            ShownCell block;
            std::memcpy(static_cast<void*>(&block), &shown, sizeof shown);
            block.Background = block.Foreground;
            glyph = ' ';
            shown = CellBits(block);
        }
        // The look was made with Character 0, so the glyph can simply be or-ed in.
        shown |= std::uint64_t{glyph} << CharacterShift;
        // One 8-byte store; the copy of a ShownCell goes member by member.
        std::memcpy(static_cast<void*>(&cells[column]), &shown, sizeof shown);
        // Only the packed value loses a blank's foreground; the frame's own cell keeps it.
        std::uint64_t value = shown & Keeps[glyph];
        packed_cells[column] = value;
        hash = HashStep(hash, value);
    }
    packed.Hashes[static_cast<std::size_t>(row)] = hash;
}

// Must step through the cells just as Pack and MakeRowOf do: Same rejects a pair on differing
// hashes without looking at the cells.
std::uint64_t PackedRows::Hash(const std::uint64_t* row)
{
    std::uint64_t hash = 0;
    for (const std::uint64_t* cell = row; cell != row + ScreenColumns; ++cell) {
        hash = HashStep(hash, *cell);
    }
    return hash;
}

void MakeFrameCells(FrameCells& made, const ScreenCells& screen, const TextColours& colours,
                    bool blink_hidden, bool solid_blocks)
{
    // These are hashes of the raw screen bytes, compared with made.Hashes, and are not the packed
    // rows' hashes in made.Packed.
    std::array<std::uint64_t, ScreenRows> hashes;
    for (int row = 0; row < ScreenRows; ++row) {
        hashes[static_cast<std::size_t>(row)] = ScreenRowHash(screen, row);
    }
    // The blink's phase counts only for cells with the blink bit; rows kept or moved are the
    // screen's own.
    bool same_colours = made.Made && colours == made.Colours && solid_blocks == made.SolidBlocks &&
                        (blink_hidden == made.BlinkHidden || !AnyBlinkBit(screen));
    // Looks for both blink phases are made together, so a change of phase alone only picks the
    // other table.
    if (!made.Made || !(colours == made.Colours)) {
        MakeAttributeLooks(made.Looks[0], colours, false);
        MakeAttributeLooks(made.Looks[1], colours, true);
    }
    const AttributeLooks& looks = made.Looks[blink_hidden ? 1 : 0];
    auto make_row = [&](int row) {
        PackedRows::MakeRow(made.Frame, made.Packed, row, ScreenRow(screen, row), looks,
                            solid_blocks);
    };
    if (!same_colours) {
        for (int row = 0; row < ScreenRows; ++row) {
            make_row(row);
        }
    } else {
        // Where each row's cells come from: the row itself, a row of the screen before that
        // holds the same, nearest below (`up`, the content moved up) or above (`down`), or
        // none (-1), when it is converted.
        std::array<int, ScreenRows> same_up;
        std::array<int, ScreenRows> same_down;
        int up_rows = 0;
        int down_rows = 0;
        RowsByHash rows_before(made.Hashes);
        for (int row = 0; row < ScreenRows; ++row) {
            auto at = static_cast<std::size_t>(row);
            same_up[at] = same_down[at] = -1;
            // The rows before that may hold the same, by their hashes.
            std::uint32_t alike = rows_before.Rows(hashes[at]);
            // Equal hashes are no proof, so the bytes are compared too. made.Screen is still the
            // screen before, as it is replaced only at the end.
            auto same_as = [&](int before) {
                return ScreenRowsSame(screen, row, made.Screen, before);
            };
            // A row that stayed serves either direction and is left out of both counts, so it does
            // not sway which way the rows are moved.
            if ((alike >> row & 1) != 0 && same_as(row)) {
                same_up[at] = same_down[at] = row;
                continue;
            }
            // Nearest first: those below it for `up`, those above for `down`.
            std::uint32_t below = alike & ~((std::uint32_t{2} << row) - 1);
            while (below != 0 && same_up[at] < 0) {
                int before = std::countr_zero(below);
                // A row that only hashes alike leaves -1, and the loop goes on to the next
                // nearest.
                same_up[at] = same_as(before) ? before : -1;
                below &= ~(std::uint32_t{1} << before);
            }
            std::uint32_t above = alike & ((std::uint32_t{1} << row) - 1);
            while (above != 0 && same_down[at] < 0) {
                // The highest set bit is the nearest row above: 101 in binary gives row 2 before
                // row 0.
                int before = 31 - std::countl_zero(above);
                same_down[at] = same_as(before) ? before : -1;
                above &= ~(std::uint32_t{1} << before);
            }
            up_rows += same_up[at] >= 0 ? 1 : 0;
            down_rows += same_down[at] >= 0 ? 1 : 0;
        }
        // Rows are moved in place, each before the row it came from is overwritten: all one
        // way, the way more of them moved.
        bool moved_down = down_rows > up_rows;
        bool moved_up = !moved_down && up_rows > 0;
        // A tie goes to up. Rows with a source only in the other direction have -1 here and are
        // converted instead.
        const std::array<int, ScreenRows>& from = moved_down ? same_down : same_up;
        auto move_row = [&made, &from](int row) {
            int source = from[static_cast<std::size_t>(row)];
            if (source < 0 || source == row) {
                return;
            }
            auto cells = [](auto& array, int at) { return array.data() + at * ScreenColumns; };
            std::memcpy(static_cast<void*>(cells(made.Frame.Cells, row)),
                        cells(made.Frame.Cells, source), ScreenColumns * sizeof(ShownCell));
            std::memcpy(cells(made.Packed.Cells, row), cells(made.Packed.Cells, source),
                        ScreenColumns * sizeof(std::uint64_t));
            made.Packed.Hashes[static_cast<std::size_t>(row)] =
                made.Packed.Hashes[static_cast<std::size_t>(source)];
        };
        if (moved_down) {
            // Sources lie above, so the order is bottom to top: row 5 takes row 4 before row 4
            // takes row 3.
            for (int row = ScreenRows - 1; row >= 0; --row) {
                move_row(row);
            }
        } else if (moved_up) {
            // Sources lie below, so the order is top to bottom: row 3 takes row 4 before row 4
            // takes row 5.
            for (int row = 0; row < ScreenRows; ++row) {
                move_row(row);
            }
        }
        // Conversion waits until the moves are done, because a row to be converted may still be
        // the source of another.
        for (int row = 0; row < ScreenRows; ++row) {
            if (from[static_cast<std::size_t>(row)] < 0) {
                make_row(row);
            }
        }
    }
    // Recorded last, since everything above compares against the previous values.
    made.Made = true;
    made.Screen = screen;
    made.Hashes = hashes;
    made.Colours = colours;
    made.BlinkHidden = blink_hidden;
    made.SolidBlocks = solid_blocks;
}
