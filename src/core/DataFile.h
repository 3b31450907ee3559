#pragma once

// The data file and the built-in table of its eight sections.

#include <array>
#include <cstdint>
#include <string_view>

constexpr std::string_view DataFileName = "VESK-01.DAT";
constexpr int FirstSectionId = 10;  // the menu row of the first section's label
constexpr int LastSectionId = 17;
constexpr int SectionCount = LastSectionId - FirstSectionId + 1;
constexpr int CheckedLineLimit = 550;  // the check gives up at this many lines

struct Section {
    std::string_view Label;   // drawn at column 9 of its menu row, leading blanks included
    std::string_view Marker;  // the line that opens the section in the data file
    int ViewRows;             // rows of the rendered view; the last scroll position is 18 less
    int LineCount;            // lines read after the marker
};

// The sections in menu order; entry i has SectionId FirstSectionId + i.
extern const std::array<Section, SectionCount> SectionTable;

// The section whose SectionId is `section_id`, or nullptr outside 10 to 17.
const Section* FindSection(int section_id);

// True when line slot `slot` (a length byte, then the characters) holds exactly `text`.
bool LineEquals(const std::uint8_t* slot, std::string_view text);

// True when the data file holds all eight markers before its end and within its first 549
// lines. The file is closed either way.
bool CheckDataFile();
