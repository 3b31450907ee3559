#include "host/web/CellShapes.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t LightShade = 0xB0;
constexpr std::uint8_t DarkShade = 0xB2;
constexpr std::uint8_t FirstBox = 0xB3;
constexpr std::uint8_t LastBox = 0xDA;
constexpr std::uint8_t FullBlock = 0xDB;
constexpr std::uint8_t LowerHalf = 0xDC;
constexpr std::uint8_t LeftHalf = 0xDD;
constexpr std::uint8_t RightHalf = 0xDE;
constexpr std::uint8_t UpperHalf = 0xDF;

// The lines that leave a box drawing glyph's centre: 0 none, 1 single, 2 double.
struct Arms {
    std::uint8_t Up, Down, Left, Right;
};

// B3h to DAh in order.
constexpr std::array<Arms, LastBox - FirstBox + 1> BoxArms = {
    {
     {1, 1, 0, 0}, // B3 vertical
 {1, 1, 1, 0}, // B4 vertical and left
 {1, 1, 2, 0}, // B5 vertical single, left double
 {2, 2, 1, 0}, // B6 vertical double, left single
 {0, 2, 1, 0}, // B7 down double, left single
 {0, 1, 2, 0}, // B8 down single, left double
 {2, 2, 2, 0}, // B9 double vertical and left
 {2, 2, 0, 0}, // BA double vertical
 {0, 2, 2, 0}, // BB double down and left
 {2, 0, 2, 0}, // BC double up and left
 {2, 0, 1, 0}, // BD up double, left single
 {1, 0, 2, 0}, // BE up single, left double
 {0, 1, 1, 0}, // BF down and left
 {1, 0, 0, 1}, // C0 up and right
 {1, 0, 1, 1}, // C1 up and horizontal
 {0, 1, 1, 1}, // C2 down and horizontal
 {1, 1, 0, 1}, // C3 vertical and right
 {0, 0, 1, 1}, // C4 horizontal
 {1, 1, 1, 1}, // C5 vertical and horizontal
 {1, 1, 0, 2}, // C6 vertical single, right double
 {2, 2, 0, 1}, // C7 vertical double, right single
 {2, 0, 0, 2}, // C8 double up and right
 {0, 2, 0, 2}, // C9 double down and right
 {2, 0, 2, 2}, // CA double up and horizontal
 {0, 2, 2, 2}, // CB double down and horizontal
 {2, 2, 0, 2}, // CC double vertical and right
 {0, 0, 2, 2}, // CD double horizontal
 {2, 2, 2, 2}, // CE double vertical and horizontal
 {1, 0, 2, 2}, // CF up single, horizontal double
 {2, 0, 1, 1}, // D0 up double, horizontal single
 {0, 1, 2, 2}, // D1 down single, horizontal double
 {0, 2, 1, 1}, // D2 down double, horizontal single
 {2, 0, 0, 1}, // D3 up double, right single
 {1, 0, 0, 2}, // D4 up single, right double
 {0, 1, 0, 2}, // D5 down single, right double
 {0, 2, 0, 1}, // D6 down double, right single
 {2, 2, 1, 1}, // D7 vertical double, horizontal single
 {1, 1, 2, 2}, // D8 vertical single, horizontal double
 {1, 0, 1, 0},   // D9 up and left
   {0, 1, 0, 1}, // DA down and right
    }
};

struct Mask {
    std::uint8_t* Bytes;
    int Width;
    int Height;

    // Sets (or, with `ink` 0, clears) the pixels x0 <= x < x1, y0 <= y < y1, clipped.
    void Fill(int x0, int y0, int x1, int y1, std::uint8_t ink) const
    {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, Width);
        y1 = std::min(y1, Height);
        for (int y = y0; y < y1; ++y) {
            std::fill(Bytes + y * Width + x0, Bytes + y * Width + std::max(x0, x1), ink);
        }
    }
};

// One axis of the lines: where a single line lies, and the two lines of a double one, each
// `Thickness` wide. A double line's two lines lie one thickness either side of the single's.
struct Axis {
    int Single;
    int Thickness;
    int Low() const
    {
        return Single - Thickness;
    }
    int High() const
    {
        return Single + Thickness;
    }
};

Axis AxisOf(int extent, int base_extent)
{
    int thickness = std::max(1, extent / base_extent);
    return {(extent - thickness) / 2, thickness};
}

// A box glyph: every double arm is first a solid bar as wide as its two lines, from the cell's
// edge to where it meets the lines across it; then the gaps between the double lines are cut
// from the edges to the centre, which leaves the inner and outer corners where they join;
// single lines go on last, so that one crossing a double line stays whole. A single line
// crosses the lines across it to the far one, except where those go on to both sides and
// nothing goes on from the single: then it ends at the near one.
void DrawBox(const Arms& arms, const Mask& mask)
{
    const int w = mask.Width;
    const int h = mask.Height;
    const Axis x = AxisOf(w, 9);   // vertical lines
    const Axis y = AxisOf(h, 16);  // horizontal lines
    const int vertical = std::max(arms.Up, arms.Down);
    const int horizontal = std::max(arms.Left, arms.Right);

    // Where a double horizontal arm's bar starts (right arm) or ends (left arm).
    int right_from = vertical == 2 ? x.Low() : vertical == 1 ? x.Single : 0;
    int left_to = vertical == 2   ? x.High() + x.Thickness
                  : vertical == 1 ? x.Single + x.Thickness
                                  : w;
    int down_from = horizontal == 2 ? y.Low() : horizontal == 1 ? y.Single : 0;
    int up_to = horizontal == 2   ? y.High() + y.Thickness
                : horizontal == 1 ? y.Single + y.Thickness
                                  : h;

    if (arms.Left == 2) {
        mask.Fill(0, y.Low(), left_to, y.High() + y.Thickness, 1);
    }
    if (arms.Right == 2) {
        mask.Fill(right_from, y.Low(), w, y.High() + y.Thickness, 1);
    }
    if (arms.Up == 2) {
        mask.Fill(x.Low(), 0, x.High() + x.Thickness, up_to, 1);
    }
    if (arms.Down == 2) {
        mask.Fill(x.Low(), down_from, x.High() + x.Thickness, h, 1);
    }
    const int gap_x0 = x.Low() + x.Thickness;
    const int gap_y0 = y.Low() + y.Thickness;
    if (arms.Left == 2) {
        mask.Fill(0, gap_y0, x.High(), y.High(), 0);
    }
    if (arms.Right == 2) {
        mask.Fill(gap_x0, gap_y0, w, y.High(), 0);
    }
    if (arms.Up == 2) {
        mask.Fill(gap_x0, 0, x.High(), y.High(), 0);
    }
    if (arms.Down == 2) {
        mask.Fill(gap_x0, gap_y0, x.High(), h, 0);
    }

    // Single arms: to the far line across, or the near one when that goes on both ways.
    bool horizontal_through = arms.Left == 2 && arms.Right == 2;
    bool vertical_through = arms.Up == 2 && arms.Down == 2;
    if (arms.Up == 1) {
        int to = horizontal == 2 ? (horizontal_through && arms.Down == 0 ? y.Low() : y.High())
                                 : y.Single;
        mask.Fill(x.Single, 0, x.Single + x.Thickness, to + y.Thickness, 1);
    }
    if (arms.Down == 1) {
        int from =
            horizontal == 2 ? (horizontal_through && arms.Up == 0 ? y.High() : y.Low()) : y.Single;
        mask.Fill(x.Single, from, x.Single + x.Thickness, h, 1);
    }
    if (arms.Left == 1) {
        int to =
            vertical == 2 ? (vertical_through && arms.Right == 0 ? x.Low() : x.High()) : x.Single;
        mask.Fill(0, y.Single, to + x.Thickness, y.Single + y.Thickness, 1);
    }
    if (arms.Right == 1) {
        int from =
            vertical == 2 ? (vertical_through && arms.Left == 0 ? x.High() : x.Low()) : x.Single;
        mask.Fill(from, y.Single, w, y.Single + y.Thickness, 1);
    }
}

}  // namespace

bool IsShapeGlyph(std::uint8_t character)
{
    return character >= LightShade && character <= UpperHalf;
}

bool IsShadeGlyph(std::uint8_t character)
{
    return character >= LightShade && character <= DarkShade;
}

bool DrawShapeGlyph(std::uint8_t character, int width, int height, std::uint8_t* mask)
{
    if (character < FirstBox || character > UpperHalf) {
        return false;
    }
    const Mask out{mask, width, height};
    out.Fill(0, 0, width, height, 0);
    switch (character) {
    case FullBlock: out.Fill(0, 0, width, height, 1); break;
    case LowerHalf: out.Fill(0, height / 2, width, height, 1); break;
    case LeftHalf: out.Fill(0, 0, width / 2, height, 1); break;
    case RightHalf: out.Fill(width / 2, 0, width, height, 1); break;
    case UpperHalf: out.Fill(0, 0, width, height / 2, 1); break;
    default: DrawBox(BoxArms[character - FirstBox], out); break;
    }
    return true;
}

bool ShadeLit(std::uint8_t character, int x, int y, int unit)
{
    int column = x / unit;
    int row = y / unit;
    // A quarter of the dots, every row shifted by two from the one above; half of them in a
    // checkerboard; and the light shade's complement.
    bool quarter = (column + 2 * (row % 2)) % 4 == 0;
    switch (character) {
    case LightShade: return quarter;
    case LightShade + 1: return (column + row) % 2 == 0;
    case DarkShade: return !quarter;
    default: return false;
    }
}
