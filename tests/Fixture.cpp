/*
 * Puts the shared globals Pc, State and Headless and the ANSI driver back to their starting state
 * before a test, then reads results out of them. The screen readers all rest on one layout: two
 * bytes a cell, glyph first and attribute second, row after row. Directory tests build on the same
 * reset and also move the process into a temporary directory, so SetUp and TearDown must stay
 * paired.
 */
#include "Fixture.h"

#include "console/AnsiDriver.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

void VeskTest::SetUp()
{
    Pc = PcConsole{};
    State = ProgramState{};
    ResetAnsiDriver();
    ResetHeadless();
}

std::string ScreenRow(const ScreenCells& cells, int row)
{
    std::string text;
    for (int column = 0; column < ScreenColumns; ++column) {
        // Columns count from 0 here and rows from 1; the even offsets taken hold the glyphs, so
        // attributes are left out.
        text += static_cast<char>(cells[(row - 1) * RowBytes + column * 2]);
    }
    return text;
}

std::string ScreenText(const ScreenCells& cells)
{
    std::string text;
    for (int row = 1; row <= ScreenRows; ++row) {
        text += ScreenRow(cells, row) + "\n";
    }
    return text;
}

std::uint8_t CharacterAt(int column, int row)
{
    return Pc.TextScreen[(row - 1) * RowBytes + (column - 1) * 2];
}

std::uint8_t AttributeAt(int column, int row)
{
    // The attribute follows its glyph: column 3 of row 2 is 160 + 4 + 1, byte 165.
    return Pc.TextScreen[(row - 1) * RowBytes + (column - 1) * 2 + 1];
}

std::vector<HeadlessFrame> FramesOf(FrameReason reason)
{
    std::vector<HeadlessFrame> frames;
    for (const HeadlessFrame& frame : Headless.Frames) {
        if (frame.Reason == reason) {
            frames.push_back(frame);
        }
    }
    return frames;
}

ScreenCells UserScreen()
{
    ScreenCells cells{};
    for (int i = 0; i < ScreenBytes; i += 2) {
        // Letters repeat every 26 cells and attributes every 96, running from 10h to 6Fh. A row of
        // 80 cells is 2 past a multiple of 26, so neighbouring rows differ and a shifted row
        // shows.
        cells[i] = static_cast<std::uint8_t>('A' + (i / 2) % 26);
        cells[i + 1] = static_cast<std::uint8_t>(0x10 + (i / 2) % 0x60);
    }
    return cells;
}

std::string MinimalDataFile()
{
    std::string text = "issue\r\n";
    for (const Section& section : SectionTable) {
        text += std::string(section.Marker) + "\r\nline\r\n";
    }
    return text;
}

void DirectoryTest::SetUp()
{
    VeskTest::SetUp();
    PreviousDirectory = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the six X's, so the pattern has to be a modifiable
    // string.
    std::string pattern = (std::filesystem::temp_directory_path() / "vesk-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Directory = pattern;
    std::filesystem::current_path(Directory);
}

void DirectoryTest::TearDown()
{
    // Leave the directory before it is removed.
    std::filesystem::current_path(PreviousDirectory);
    std::error_code ignored;
    // A test may have taken permissions away, and removal needs them back. Errors go to `ignored`,
    // so cleanup does not throw.
    std::filesystem::permissions(Directory, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(Directory, ignored);
}

void DirectoryTest::WriteFile(const std::string& name, std::string_view bytes)
{
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << name;
}
