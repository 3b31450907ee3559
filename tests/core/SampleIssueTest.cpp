// The bundled issue data/VESK-01.DAT: the file the build assembles, complete, and every
// section drawn one screen row a line, inside what its view can show, alone and through the
// whole program.

#include "Fixture.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "core/Startup.h"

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
    std::string Glyphs;               // row 1's 80 glyphs
};

DrawnLine DrawAlone(const std::string& line)
{
    Pc = PcConsole{};
    ResetAnsiDriver();
    AnsiWriteCooked(reinterpret_cast<const std::uint8_t*>(line.data()), line.size());
    DrawnLine drawn;
    drawn.Glyphs = ScreenRow(Pc.TextScreen, 1);
    drawn.StayedOnItsRow = GetCursorRow() == 1;
    for (int row = 2; row <= ScreenRows; ++row) {
        for (int column = 1; column <= ScreenColumns; ++column) {
            drawn.StayedOnItsRow = drawn.StayedOnItsRow && CharacterAt(column, row) == ' ' &&
                                   AttributeAt(column, row) == StandardAttribute;
        }
    }
    drawn.LeftColumn80Alone =
        CharacterAt(ScreenColumns, 1) == ' ' && AttributeAt(ScreenColumns, 1) == StandardAttribute;
    if (drawn.StayedOnItsRow) {
        int column = GetCursorColumn();
        const std::uint8_t probe = 'x';
        AnsiWriteCooked(&probe, 1);
        drawn.EndsInPlainColours = AttributeAt(column, 1) == StandardAttribute;
    }
    return drawn;
}

// True when some cell of screen rows 6 to 25, the viewer's window, is not a blank on black.
bool WindowShowsSomething(const ScreenCells& cells)
{
    for (int at = 5 * RowBytes; at < ScreenBytes; at += 2) {
        std::uint8_t glyph = cells[static_cast<std::size_t>(at)];
        bool blank = glyph == ' ' || glyph == 0x00 || glyph == 0xFF;
        if (!blank || (cells[static_cast<std::size_t>(at) + 1] & 0x70) != 0) {
            return true;
        }
    }
    return false;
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

TEST_F(SampleIssueTest, EveryLineDrawsOnItsOwnRowAndEndsInPlainColours)
{
    const std::vector<std::string> lines = SplitLines(ReadBytes(CommittedIssue));
    for (const Section& section : SectionTable) {
        SCOPED_TRACE(section.Marker);
        auto marker = std::find(lines.begin(), lines.end(), section.Marker);
        ASSERT_NE(marker, lines.end());
        auto end = std::find_if(marker + 1, lines.end(), IsMarker);
        EXPECT_LE(end - (marker + 1), section.LineCount) << "lines before the next marker";

        // Line k (from 1) of the section; the viewer reads LineCount of them.
        for (int k = 1; k <= section.LineCount && marker + k != end; ++k) {
            SCOPED_TRACE("line " + std::to_string(k));
            const std::string& line = marker[k];
            EXPECT_LE(line.size(), 255u) << "the line reader keeps 255 bytes";
            DrawnLine drawn = DrawAlone(line);
            EXPECT_TRUE(drawn.StayedOnItsRow);
            EXPECT_TRUE(drawn.LeftColumn80Alone);
            EXPECT_TRUE(drawn.EndsInPlainColours);
        }
    }
}

TEST_F(SampleIssueTest, TheViewerShowsEverySectionWithoutLosingARow)
{
    const std::string issue = ReadBytes(CommittedIssue);
    const std::vector<std::string> lines = SplitLines(issue);
    WriteFile(std::string(DataFileName), issue);
    for (const Section& section : SectionTable) {
        SCOPED_TRACE(section.Marker);
        const int id = FirstSectionId + static_cast<int>(&section - SectionTable.data());
        // Open the section from the menu, then Down to the last scroll position.
        const int downs = std::max(0, section.ViewRows - 19);
        ResetHeadless();
        Pc = PcConsole{};
        State = ProgramState{};
        ResetAnsiDriver();
        Headless.Keys.assign(static_cast<std::size_t>(id - FirstSectionId), DownKey);
        Headless.Keys.push_back(EnterKey);
        Headless.Keys.insert(Headless.Keys.end(), static_cast<std::size_t>(downs), DownKey);
        ASSERT_TRUE(RunHeadless(RunProgram).KeysRanOut);
        ASSERT_NE(State.PageBuffer, nullptr);

        // Line k of the section is PageBuffer row k + 4, exactly as drawn alone, for every
        // line the window can reach: no line wrapped and no page scrolled a row away.
        auto marker = std::find(lines.begin(), lines.end(), section.Marker);
        const int seen = std::min(section.ViewRows + 2, section.LineCount);
        for (int k = 1; k <= seen; ++k) {
            const std::uint8_t* row = State.PageBuffer.get() + (k + 4) * RowBytes;
            std::string shown;
            for (int column = 0; column < ScreenColumns; ++column) {
                shown += static_cast<char>(row[column * 2]);
            }
            EXPECT_EQ(shown, DrawAlone(marker[k]).Glyphs) << "line " << k;
        }

        // The last downs + 1 key waits show scroll positions 1 to downs + 1.
        std::vector<ScreenCells> windows;
        for (const HeadlessFrame& frame : Headless.Frames) {
            if (frame.Reason == FrameReason::KeyWait) {
                windows.push_back(frame.Cells);
            }
        }
        ASSERT_GE(windows.size(), static_cast<std::size_t>(downs) + 1);
        for (int top = 1; top <= downs + 1; ++top) {
            EXPECT_TRUE(WindowShowsSomething(windows[windows.size() - 1 - downs + (top - 1)]))
                << "empty window at scroll position " << top;
        }
    }
}

}  // namespace
