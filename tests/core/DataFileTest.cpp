/*
 * Checks the test a data file must pass at start-up, CheckDataFile, and the section table whose
 * markers it looks for. The helpers build file images from that table, so the cases follow it when
 * a marker changes. Check writes an image as VESK-01.DAT, runs the check and looks at what it
 * leaves in the shared State, which has to be fresh for each case. A last test covers the lookup
 * of sections by menu row.
 */
#include "core/DataFile.h"

#include "Fixture.h"
#include "core/ProgramState.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The eight markers in menu order.
std::vector<std::string> Markers()
{
    std::vector<std::string> markers;
    for (const Section& section : SectionTable) {
        markers.emplace_back(section.Marker);
    }
    return markers;
}

// Lines joined with `line_end` after each.
std::string Lines(const std::vector<std::string>& lines, const std::string& line_end = "\r\n")
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + line_end;
    }
    return text;
}

std::vector<std::string> MarkersWithFiller(int filler_lines)
{
    std::vector<std::string> lines(static_cast<std::size_t>(filler_lines), "filler");
    for (const std::string& marker : Markers()) {
        lines.push_back(marker);
    }
    lines.push_back("after");
    return lines;
}

class CheckDataFileTest : public DirectoryTest {
  protected:
    bool Check(std::string_view bytes)
    {
        WriteFile("VESK-01.DAT", bytes);
        bool complete = CheckDataFile();
        EXPECT_EQ(State.ConsoleStream.Mode, FileMode::Closed) << "the file is closed either way";
        // The two must agree in both directions: a complete file leaves LineStore null, an
        // incomplete one leaves it allocated.
        EXPECT_EQ(complete, State.LineStore == nullptr) << "freed only when complete";
        return complete;
    }
};

TEST_F(CheckDataFileTest, CompleteOnlyWhenEveryMarkerStandsBeforeTheEnd)
{
    std::vector<std::string> markers = Markers();
    std::vector<std::string> reversed(markers.rbegin(), markers.rend());
    std::vector<std::string> trailing_blank = markers;
    trailing_blank[0] += " ";
    // All eight markers, each with its line end, but nothing after them: a marker on the file's
    // last line does not count.
    std::vector<std::string> last_on_last_line(markers.begin(), markers.end());
    std::vector<std::string> twice = markers;
    // The copy goes in right after the original, so a repeat must neither spoil the check nor hide
    // the markers behind it.
    twice.insert(twice.begin() + 3, markers[2]);
    twice.push_back("after");
    std::vector<std::string> upper = markers;
    upper[7] = "***-[CONTEST";
    upper.push_back("after");

    struct Case {
        const char* name;
        std::string bytes;
        bool complete;
    };
    // The two iterators build a vector of the first seven markers. The Ctrl-Z case puts byte 0x1A
    // after them, and since that byte ends the text, the eighth marker behind it is not found.
    const std::string all_but_last = Lines({markers.begin(), markers.end() - 1});
    // clang-format off
    const Case cases[] = {
        {"menu order",                     Lines(markers) + "after\r\n",                             true},
        {"any order, text between",        Lines(reversed, "\r\nsome text\r\n") + "x\r\n",           true},
        {"a marker twice",                 Lines(twice),                                             true},
        {"marker with a trailing blank",   Lines(trailing_blank) + "after\r\n",                      false},
        {"marker in other case",           Lines(upper),                                             false},
        {"last marker on the last line",   Lines(last_on_last_line),                                 false},
        {"last marker, no final line end", Lines(markers).substr(0, Lines(markers).size() - 2),      false},
        {"eighth marker on line 549",      Lines(MarkersWithFiller(541)),                            true},
        {"eighth marker on line 550",      Lines(MarkersWithFiller(542)),                            false},
        {"Ctrl-Z before a marker",         all_but_last + "\x1a" + Lines({markers.back(), "after"}), false},
        {"LF-only line ends",              Lines(markers, "\n") + "after\n",                         false},
        {"CR-only line ends",              Lines(markers, "\r") + "after\r",                         true},
        {"empty file",                     "",                                                       false},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An incomplete case leaves its LineStore behind, so the next one needs a new state.
        State = ProgramState{};
        EXPECT_EQ(Check(c.bytes), c.complete);
    }
}

TEST_F(CheckDataFileTest, AGigabyteLineIsStreamedPastNotStored)
{
    // Seven markers, a line of 2^30 bytes without a line end (a sparse file of NULs, so the
    // test costs no disk), then the eighth marker: only a reader that skips the long line
    // without keeping it reaches the end of the file.
    std::vector<std::string> markers = Markers();
    std::string head = Lines({markers.begin(), markers.end() - 1});
    std::string tail = "\r\n" + Lines({markers.back(), "after"});
    WriteFile("VESK-01.DAT", head);
    // Opened without O_TRUNC, so the seven markers already written stay in place.
    int handle = open("VESK-01.DAT", O_WRONLY);
    ASSERT_GE(handle, 0);
    const off_t gigabyte = off_t{1} << 30;
    // Writing 2^30 bytes past the end leaves a hole that reads as NULs. The tail's leading CR LF
    // ends that long line, so the eighth marker starts a line of its own.
    ASSERT_EQ(pwrite(handle, tail.data(), tail.size(), static_cast<off_t>(head.size()) + gigabyte),
              static_cast<ssize_t>(tail.size()));
    close(handle);
    EXPECT_TRUE(CheckDataFile());
}

TEST(SectionTableTest, LookupCoversRowsTenToSeventeen)
{
    EXPECT_EQ(FindSection(9), nullptr);
    EXPECT_EQ(FindSection(18), nullptr);
    // Stops the test here on null, since the lines below dereference the result.
    ASSERT_NE(FindSection(12), nullptr);
    // Markers are matched byte for byte against the data file, so this spelling has to stay the
    // same in both, whatever the label shows.
    EXPECT_EQ(FindSection(12)->Marker, "***-[contributers");
    EXPECT_EQ(FindSection(12)->Label, "    Contributors");
    EXPECT_EQ(FindSection(12)->ViewRows, 18);
    EXPECT_EQ(FindSection(10)->LineCount, 171);
    EXPECT_EQ(FindSection(17)->Label, "     Contest Fun");
}

}  // namespace
