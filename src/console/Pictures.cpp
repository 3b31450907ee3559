/*
 * Builds the two screen pictures by filling a blank 80 by 25 image with attributed cells and then
 * overwriting runs of them. A later write wins over an earlier one, so a background strip goes
 * down before the words on it. The menu takes its words from the section lookup while static
 * objects are initialized, so other static initializers must not count on it being ready. The
 * gauge bars are bare characters; their attribute has to come from whoever draws them.
 */
#include "console/Pictures.h"

#include "core/DataFile.h"

#include <string>

// FIXME: plain stand-ins until the drawn pictures come in: blanks, the labels' words on
// light grey in the menu, and the gauge's fixed cells in the view's frame.
namespace {

constexpr ScreenImage BlankImage()
{
    ScreenImage image{};
    image[0] = ScreenColumns;
    image[2] = ScreenRows;
    // The length goes low byte first: 4000 is 0FA0h, stored as A0h, 0Fh.
    image[4] = ScreenBytes & 0xFF;
    image[5] = ScreenBytes >> 8;
    for (int i = ScreenImageHeaderBytes; i < ScreenImageBytes; i += 2) {
        image[i] = BlankCharacter;
        image[i + 1] = StandardAttribute;
    }
    return image;
}

// Column and row count from 1: column 53, row 2 lands at 6 + 160 + 104 = byte 270. Nothing is
// clipped, so the text must fit; past column 80 it would run on into the next row.
constexpr void Put(ScreenImage& image, int column, int row, std::string_view text,
                   std::uint8_t attribute)
{
    int at = ScreenImageHeaderBytes + (row - 1) * RowBytes + (column - 1) * 2;
    for (char c : text) {
        image[at] = static_cast<std::uint8_t>(c);
        image[at + 1] = attribute;
        at += 2;
    }
}

}  // namespace

const ScreenImage MenuScreen = [] {
    ScreenImage image = BlankImage();
    // The section id doubles as the screen row. The strip covers columns 8 to 30, and the label
    // starts one cell in. FindSection's result is dereferenced unchecked, so it must find every id
    // in this range.
    for (int id = FirstSectionId; id <= LastSectionId; ++id) {
        Put(image, 8, id, std::string(23, ' '), 0x70);
        Put(image, 9, id, FindSection(id)->Label, 0x70);
    }
    return image;
}();

const ScreenImage ViewerFrame = [] {
    ScreenImage image = BlankImage();
    Put(image, 53, 2, "0%", 0x7F);
    Put(image, 64, 2, "\xDB", 0x7F);
    Put(image, 65, 2, "  ", 0x77);
    Put(image, 67, 2, "% ", 0x7F);
    Put(image, 52, 3, "\xB0", 0x07);
    // Fifteen blank cells, columns 53 to 67, hold 30 half cells, exactly the longest gauge bar.
    Put(image, 53, 3, std::string(15, ' '), 0x07);
    Put(image, 68, 3, "\xB0", 0x07);
    return image;
}();

// The bars carry no trailing blanks, so drawing a shorter one over a longer one does not erase the
// difference.
const std::array<std::string_view, GaugeBarCount + 1> GaugeBars = {
    "",
    "\xDD",
    "\xDB",
    "\xDB\xDD",
    "\xDB\xDB",
    "\xDB\xDB\xDD",
    "\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDD",
    "\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB\xDB",
};
