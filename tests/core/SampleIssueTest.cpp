// The bundled issue data/VESK-01.DAT: the file the build assembles, complete, and every
// section drawn one screen row a line, inside what its view can show.

#include "Fixture.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"
#include "core/DataFile.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string CommittedIssue = VESK_SOURCE_DIR "/data/VESK-01.DAT";
const std::string AssembledIssue = VESK_ASSEMBLED_ISSUE;

std::string ReadBytes(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    EXPECT_TRUE(file.good()) << "cannot read " << name;
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The file's lines, split at CR LF, the only line end the issue uses.
std::vector<std::string> SplitLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(bytes.substr(start, end - start));
    }
    EXPECT_EQ(start, bytes.size()) << "the file ends with a line end";
    return lines;
}

bool IsMarker(const std::string& line)
{
    for (const Section& section : SectionTable) {
        if (line == section.Marker) {
            return true;
        }
    }
    return false;
}

// What drawing one line alone on a cleared screen shows.
struct DrawnLine {
    bool StayedOnItsRow = false;      // the cursor is still on row 1, and no other row changed
    bool LeftColumn80Alone = false;   // the cell in column 80 is still a plain blank
    bool EndsInPlainColours = false;  // a glyph after it is light grey on black
    bool ShowsSomething = false;      // some cell is not a blank on black
};

DrawnLine DrawAlone(const std::string& line)
{
    Pc = PcConsole{};
    ResetAnsiDriver();
    AnsiWriteCooked(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    DrawnLine drawn;
    drawn.StayedOnItsRow = GetCursorRow() == 1;
    for (int row = 2; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            drawn.StayedOnItsRow = drawn.StayedOnItsRow && CharacterAt(column, row) == ' ' &&
                                   AttributeAt(column, row) == StandardAttribute;
        }
    }
    drawn.LeftColumn80Alone =
        CharacterAt(ScreenColumns, 1) == ' ' && AttributeAt(ScreenColumns, 1) == StandardAttribute;
    for (int column = 1; column <= ScreenColumns; ++column) {
        std::uint8_t glyph = CharacterAt(column, 1);
        bool blank = glyph == ' ' || glyph == 0x00 || glyph == 0xFF;
        drawn.ShowsSomething = drawn.ShowsSomething || !blank || (AttributeAt(column, 1) & 0x70);
    }
    if (drawn.StayedOnItsRow) {
        int column = GetCursorColumn();
        const std::uint8_t probe = 'x';
        AnsiWriteCooked(&probe, 1);
        drawn.EndsInPlainColours = AttributeAt(column, 1) == StandardAttribute;
    }
    return drawn;
}

class SampleIssueTest : public DirectoryTest {};

TEST_F(SampleIssueTest, CommittedFileIsTheOneTheBuildAssembles)
{
    EXPECT_TRUE(ReadBytes(CommittedIssue) == ReadBytes(AssembledIssue))
        << "data/VESK-01.DAT differs from the assembled " << AssembledIssue
        << ": after editing data/issue/, copy the assembled file over it";
}

TEST_F(SampleIssueTest, PassesTheStartUpCheck)
{
    WriteFile(std::string(DataFileName), ReadBytes(CommittedIssue));
    EXPECT_TRUE(CheckDataFile());
}

TEST_F(SampleIssueTest, EverySectionDrawsOneRowALineAndFillsEveryWindow)
{
    const std::vector<std::string> lines = SplitLines(ReadBytes(CommittedIssue));
    for (const Section& section : SectionTable) {
        SCOPED_TRACE(section.Marker);
        auto marker = std::find(lines.begin(), lines.end(), section.Marker);
        ASSERT_NE(marker, lines.end());
        auto end = std::find_if(marker + 1, lines.end(), IsMarker);
        EXPECT_LE(end - (marker + 1), section.LineCount) << "lines before the next marker";

        // Line k (from 1) of the section; the viewer reads LineCount of them.
        std::vector<bool> shows(static_cast<std::size_t>(section.LineCount) + 1, false);
        for (int k = 1; k <= section.LineCount && marker + k != end; ++k) {
            SCOPED_TRACE("line " + std::to_string(k));
            const std::string& line = marker[k];
            EXPECT_LE(line.size(), 255u) << "the line reader keeps 255 bytes";
            DrawnLine drawn = DrawAlone(line);
            EXPECT_TRUE(drawn.StayedOnItsRow);
            EXPECT_TRUE(drawn.LeftColumn80Alone);
            EXPECT_TRUE(drawn.EndsInPlainColours);
            shows[static_cast<std::size_t>(k)] = drawn.ShowsSomething;
        }
        // At scroll position t the window shows lines t + 1 to t + 20.
        for (int top = 1; top <= section.ViewRows - 18; ++top) {
            bool window_shows = false;
            for (int k = top + 1; k <= top + 20 && k <= section.LineCount; ++k) {
                window_shows = window_shows || shows[static_cast<std::size_t>(k)];
            }
            EXPECT_TRUE(window_shows) << "empty window at scroll position " << top;
        }
    }
}

}  // namespace
