#pragma once

// The diff's view of two frames: the cells of each as numbers that compare at once, a hash of
// each row, and how a scroll moves rows. No I/O here.

#include "host/terminal/ShownFrame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

// A scroll: a region of screen rows and how far its content moves.
struct ScrollPlan {
    int Top = 0;  // the region, screen rows
    int Bottom = 0;
    int Shift = 0;  // rows the content moves up (positive) or down (negative); 0 for none
    int Gain = 0;   // rows that need no rewriting thanks to the scroll
};

// Moves the rows of `rows` (`width` entries a row) as the terminal moves them for `plan`,
// and fills the rows it brings in with `fill`.
template <typename Entry>
void MoveRows(Entry* rows, int width, const ScrollPlan& plan, const Entry& fill)
{
    auto row_start = [rows, width](int row) { return rows + row * width; };
    int shift = std::abs(plan.Shift);
    if (plan.Shift > 0) {
        std::copy(row_start(plan.Top + shift), row_start(plan.Bottom + 1), row_start(plan.Top));
        std::fill(row_start(plan.Bottom + 1 - shift), row_start(plan.Bottom + 1), fill);
    } else {
        std::copy_backward(row_start(plan.Top), row_start(plan.Bottom + 1 - shift),
                           row_start(plan.Bottom + 1));
        std::fill(row_start(plan.Top), row_start(plan.Top + shift), fill);
    }
}

constexpr std::size_t CellCount = ScreenColumns * ScreenRows;

// Some columns of a screen row, a bit each, so that runs of them are found a word at a time.
class ColumnSet {
  public:
    ColumnSet() = default;
    // Columns 0 to 63 in the first word's bits, from the lowest, then the rest.
    explicit ColumnSet(const std::array<std::uint64_t, 2>& words) : Words(words) {}
    void Add(int column)
    {
        Words[static_cast<std::size_t>(column >> 6)] |= std::uint64_t{1} << (column & 63);
    }
    bool Has(int column) const
    {
        return (Words[static_cast<std::size_t>(column >> 6)] >> (column & 63) & 1) != 0;
    }
    bool Empty() const
    {
        return (Words[0] | Words[1]) == 0;
    }
    // The first column from `from` on that is in the set (NextIn) or not (NextOut);
    // ScreenColumns when there is none.
    int NextIn(int from) const
    {
        return Next(from, 0);
    }
    int NextOut(int from) const
    {
        return Next(from, ~std::uint64_t{0});
    }
    // The first and last columns in the set; -1 when it is empty.
    int First() const
    {
        int first = NextIn(0);
        return first < ScreenColumns ? first : -1;
    }
    int Last() const
    {
        if (Words[1] != 0) {
            return 127 - std::countl_zero(Words[1]);
        }
        return Words[0] != 0 ? 63 - std::countl_zero(Words[0]) : -1;
    }

  private:
    static_assert(ScreenColumns <= 128);
    int Next(int from, std::uint64_t flip) const
    {
        if (from < 64) {
            std::uint64_t low = (Words[0] ^ flip) & ~std::uint64_t{0} << from;
            if (low != 0) {
                return std::countr_zero(low);
            }
            from = 64;
        }
        if (from >= ScreenColumns) {
            return ScreenColumns;
        }
        std::uint64_t high = (Words[1] ^ flip) & ~std::uint64_t{0} << (from - 64);
        return high != 0 ? std::min(64 + std::countr_zero(high), ScreenColumns) : ScreenColumns;
    }
    std::array<std::uint64_t, 2> Words{};
};

// The rows of a screen by the hashes of their content, so that the rows that may hold what
// another row holds are found in a step or two.
class RowsByHash {
  public:
    explicit RowsByHash(const std::array<std::uint64_t, ScreenRows>& hashes);
    // The rows whose hash is `hash`, as bit `row` each.
    std::uint32_t Rows(std::uint64_t hash) const;

  private:
    static_assert(ScreenRows <= 32);
    // Twice as many places as rows and more, so that few hashes share one.
    static constexpr std::size_t SlotCount = 64;
    static std::size_t SlotOf(std::uint64_t hash)
    {
        return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15) >> 58);
    }
    struct Slot {
        std::uint64_t Hash = 0;
        std::uint32_t Rows = 0;  // none: the place is free
    };
    std::array<Slot, SlotCount> Slots{};
};

// A frame's cells packed as PackedRows compares them, by row, then column, with each row's
// hash: made once where the frame is made, row by row as its rows change.
struct PackedFrame {
    std::array<std::uint64_t, CellCount> Cells{};
    std::array<std::uint64_t, ScreenRows> Hashes{};
};

// The cells of the next frame and of the one shown as numbers that are equal where two
// cells look the same (as ShownCell's comparison has it: the foreground of a blank glyph
// left out, a cell whose content is not known unlike every other), with a 64-bit hash of
// each row, so that the scroll search tells most rows apart by one comparison and confirms
// the rest with memcmp. The shown frame's come from the model, where the frame before left
// its own: once it has gone out, the terminal shows cells that look like it.
class PackedRows {
  public:
    // Packs the cells of `next` here.
    PackedRows(const ShownFrame& next, TerminalModel& model);
    // The same, with the next frame's cells packed already (PackRows).
    PackedRows(const PackedFrame& next, TerminalModel& model);
    // The model keeps the next frame's, whichever way the frame ends: it takes only its rows
    // that differ from those shown.
    ~PackedRows();

    PackedRows(const PackedRows&) = delete;
    PackedRows& operator=(const PackedRows&) = delete;

    // Row `next_row` of the next frame looks like row `shown_row` of the shown one. The
    // scroll search asks about the same rows many times: each pair is compared once.
    bool Same(int next_row, int shown_row) const
    {
        if (NextHashes[static_cast<std::size_t>(next_row)] !=
            Model.RowHashes[static_cast<std::size_t>(shown_row)]) {
            return false;
        }
        std::int8_t& known = Known[static_cast<std::size_t>(next_row * ScreenRows + shown_row)];
        if (known < 0) {
            known = std::memcmp(&Next[static_cast<std::size_t>(next_row * ScreenColumns)],
                                ShownRow(shown_row), ScreenColumns * sizeof(std::uint64_t)) == 0
                        ? 1
                        : 0;
        }
        return known != 0;
    }

    // For each shift (at `shift` + ScreenRows - 1), the rows `row` of the next frame (bit
    // `row`) that hash as row `row` + `shift` of the shown one does: only for those can
    // Same hold.
    using RowsByShift = std::array<std::uint32_t, 2 * ScreenRows - 1>;
    RowsByShift AlikeByShift() const;

    bool AllSame() const
    {
        for (int row = 0; row < ScreenRows; ++row) {
            if (!Same(row, row)) {
                return false;
            }
        }
        return true;
    }

    // The columns of `row` where the cell of the next frame does not look like the shown
    // one's; all of them in the rows a scroll brought in.
    const ColumnSet& Differing(int row) const
    {
        auto at = static_cast<std::size_t>(row);
        if (!DifferingKnown[at]) {
            DifferingColumns[at] = Same(row, row) ? ColumnSet{} : Compare(row);
            DifferingKnown[at] = true;
        }
        return DifferingColumns[at];
    }

    // The shown frame's rows as a scroll moves them, the model's cells and these, the rows it
    // brings in all `fill`.
    void Scroll(const ScrollPlan& plan, const ShownCell& fill);

    // Packs the cells of `frame`, a frame made from a screen (no unknown cells), into `packed`.
    static void PackRows(PackedFrame& packed, const ShownFrame& frame);
    // Makes row `row` of `frame` from its 160 bytes of a screen, `screen_row`, and packs it
    // into `packed`, in one pass: each cell its attribute's look in `looks` and its glyph, a
    // full block a blank of its colour with `solid_blocks` (as BuildShownFrame and PackRows).
    static void MakeRow(ShownFrame& frame, PackedFrame& packed, int row,
                        const std::uint8_t* screen_row, const AttributeLooks& looks,
                        bool solid_blocks);

  private:
    // What an unknown cell packs to in each frame: its Unknown byte is set, which no known
    // cell's is, and the two differ.
    static constexpr std::uint64_t NextUnknown = ~std::uint64_t{0};
    static constexpr std::uint64_t ShownUnknown = ~std::uint64_t{1};

    // The bits of a packed cell that hold its foreground.
    static std::uint64_t ForegroundBits();
    // What each glyph keeps of a cell: all of it, or all but the foreground for a blank.
    static const std::array<std::uint64_t, 256> Keeps;
    static std::uint64_t PackCell(const ShownCell& cell, std::uint64_t unknown,
                                  std::uint64_t foreground_bits = ForegroundBits());
    using Cells = std::array<std::uint64_t, CellCount>;
    static void Pack(Cells& packed, std::array<std::uint64_t, ScreenRows>& hashes,
                     const ShownFrame& frame, std::uint64_t unknown);
    // One cell more of a row's hash: rows are told apart by the whole of it, and equal
    // hashes are confirmed cell by cell, so that it needs no more mixing than this.
    static std::uint64_t HashStep(std::uint64_t hash, std::uint64_t cell)
    {
        return (hash ^ cell) * 0x9E3779B97F4A7C15;
    }
    static std::uint64_t Hash(const std::uint64_t* row);
    template <bool SolidBlocks>
    static void MakeRowOf(ShownFrame& frame, PackedFrame& packed, int row,
                          const std::uint8_t* screen_row, const AttributeLooks& looks);
    // Where row `row` of the shown frame's cells is.
    const std::uint64_t* ShownRow(int row) const
    {
        return &Shown[static_cast<std::size_t>(Model.PackedOrder[static_cast<std::size_t>(row)]) *
                      ScreenColumns];
    }
    std::uint64_t* ShownRow(int row)
    {
        return &Shown[static_cast<std::size_t>(Model.PackedOrder[static_cast<std::size_t>(row)]) *
                      ScreenColumns];
    }
    void ShownInOrder();
    ColumnSet Compare(int row) const;

    TerminalModel& Model;
    Cells& Shown;  // the shown frame's cells, by row in the model's order, then column
    // Where the first constructor packs the next frame. Only tests make frames that way, so
    // the host's frames never carry it.
    std::unique_ptr<PackedFrame> Own;
    const Cells& Next;  // the next frame's, by row, then column
    const std::array<std::uint64_t, ScreenRows>& NextHashes;
    // Which pairs of rows (next, shown) Same found alike (1) or not (0); -1 not yet asked.
    using KnownPairs = std::array<std::int8_t, ScreenRows * ScreenRows>;
    static KnownPairs NoneKnown()
    {
        KnownPairs none;
        none.fill(-1);
        return none;
    }
    mutable KnownPairs Known = NoneKnown();
    // Differing's answers, until a scroll moves the rows.
    mutable std::array<ColumnSet, ScreenRows> DifferingColumns;
    mutable std::array<bool, ScreenRows> DifferingKnown{};
};

// A frame made from a screen, its cells packed, and what it was made from: the screen, a hash
// of each of its rows, and what maps cells to colours.
struct FrameCells {
    ShownFrame Frame;
    PackedFrame Packed;
    bool Made = false;
    // The attributes' looks in `Colours`, with the blink's phase (BlinkHidden) false and true.
    std::array<AttributeLooks, 2> Looks{};
    ScreenCells Screen{};
    std::array<std::uint64_t, ScreenRows> Hashes{};
    TextColours Colours{};
    bool BlinkHidden = false;
    bool SolidBlocks = false;
};

// Makes the cells of `made` (BuildShownFrame, PackRows) from `screen` and the rest, from what
// it was made from before: where that maps cells to colours the same way, rows of the screen
// that stand where they were stay, rows that moved (all one way) are moved, and only the others
// are converted. The cursor is left as it is.
void MakeFrameCells(FrameCells& made, const ScreenCells& screen, const TextColours& colours,
                    bool blink_hidden, bool solid_blocks);
