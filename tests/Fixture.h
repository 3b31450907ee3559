#pragma once

// The fixture every test of the emulated PC and the program starts from: a fresh console,
// program state, ANSI driver and headless host.

#include "host/headless/HeadlessHost.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

class VeskTest : public ::testing::Test {
  protected:
    void SetUp() override;
};

// The 25 rows of the screen as text, one line each, glyph bytes as they are.
std::string ScreenText(const ScreenCells& cells);
// Row `row` (1-based) of the screen as 80 characters.
std::string ScreenRow(const ScreenCells& cells, int row);
// The character and the attribute of the cell at (column, row), 1-based.
std::uint8_t CharacterAt(int column, int row);
std::uint8_t AttributeAt(int column, int row);

// The frames the headless host took for `reason`, in order.
std::vector<HeadlessFrame> FramesOf(FrameReason reason);

// The user's screen as the program finds it: a pattern of glyphs and colours.
ScreenCells UserScreen();

// A data file that passes the check: every marker, each followed by one line.
std::string MinimalDataFile();

// A test that runs in a fresh empty directory of its own, the current directory while it
// runs; the directory and everything in it go when the test ends.
class DirectoryTest : public VeskTest {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Writes `bytes` to `name` in the test's directory.
    void WriteFile(const std::string& name, std::string_view bytes);

    std::string Directory;

  private:
    std::string PreviousDirectory;
};
