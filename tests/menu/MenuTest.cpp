#include "menu/Menu.h"

#include "Fixture.h"
#include "console/AnsiDriver.h"
#include "console/Pictures.h"
#include "core/DataFile.h"
#include "core/ProgramState.h"
#include "core/Startup.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The screen after a copy of the menu picture whose first row lands on screen row
// `first_row` (1 to 26) over `under`.
ScreenCells MenuFrom(int first_row, ScreenCells under)
{
    int offset = (first_row - 1) * RowBytes;
    std::memcpy(under.data() + offset, PictureCells(MenuScreen), ScreenBytes - offset);
    return under;
}

ScreenCells BlankRows()
{
    return BlankScreen();
}

// The menu row whose label is drawn in 7Fh while every other label is in 70h, with the rest
// of the screen as the picture has it; 0 when the screen is not so.
int HighlightedRow(const ScreenCells& cells)
{
    ScreenCells expected = MenuFrom(1, BlankRows());
    int lit = 0;
    for (int row = FirstSectionId; row <= LastSectionId; ++row) {
        std::string_view label = FindSection(row)->Label;
        int start = (row - 1) * RowBytes + (9 - 1) * 2;
        bool highlighted = cells[static_cast<std::size_t>(start + 1)] == 0x7F;
        for (std::size_t i = 0; i < label.size(); ++i) {
            expected[start + i * 2] = static_cast<std::uint8_t>(label[i]);
            expected[start + i * 2 + 1] = highlighted ? 0x7F : 0x70;
        }
        if (highlighted) {
            lit = lit == 0 ? row : -1;
        }
    }
    return cells == expected && lit > 0 ? lit : 0;
}

class MenuTest : public DirectoryTest {
  protected:
    void SetUp() override
    {
        DirectoryTest::SetUp();
        WriteFile("VESK-01.DAT", MinimalDataFile());
    }
};

TEST_F(MenuTest, FirstShowingRisesFromTheBottomOneRowPerRetrace)
{
    HeadlessResult result = RunHeadless(RunProgram);
    ASSERT_TRUE(result.KeysRanOut);
    std::vector<HeadlessFrame> frames = FramesOf(FrameReason::Retrace);
    ASSERT_EQ(frames.size(), 26u);
    for (int i = 0; i < 26; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const int k = 25 - i;
        EXPECT_EQ(frames[i].Cells, MenuFrom(k + 1, BlankRows()));
        if (i > 0) {
            long long gap_ns = frames[i].TimeNs - frames[i - 1].TimeNs;
            EXPECT_GT(gap_ns, 14'200'000);  // one 70 Hz frame each
            EXPECT_LT(gap_ns, 14'400'000);
        }
    }
    EXPECT_EQ(HighlightedRow(Pc.TextScreen), 10);
    EXPECT_FALSE(CursorVisible());
}

TEST_F(MenuTest, KeysMoveTheHighlightByTheirCodes)
{
    const std::uint16_t p = Key('P'), h = Key('H'), g = Key('G'), o = Key('O');
    struct Case {
        const char* What;
        std::vector<std::uint16_t> Keys;
        int Row;
    };
    // clang-format off
    const Case cases[] = {
        {"nothing yet",                          {},                                      10},
        {"Down",                                 {DownKey},                               11},
        {"Down twice",                           {DownKey, DownKey},                      12},
        {"Up on row 10",                         {UpKey},                                 17},
        {"Down on row 17 wraps",                 {EndKey, DownKey},                       10},
        {"Down, then Up",                        {DownKey, UpKey},                        10},
        {"eight Downs",                          std::vector<std::uint16_t>(8, DownKey),  10},
        {"End twice",                            {EndKey, EndKey},                        17},
        {"Home on row 10",                       {HomeKey},                               10},
        {"End, then Home",                       {EndKey, HomeKey},                       10},
        {"capital P is Down",                    {p},                                     11},
        {"capital H is Up",                      {h},                                     17},
        {"capital O is End",                     {o},                                     17},
        {"capital G is Home",                    {o, g},                                  10},
        {"lower-case p, capital Q, Left, Right", {Key('p'), Key('Q'), LeftKey, RightKey}, 10},
        {"Ctrl-Break reads as 3",                {Key(3), DownKey},                       11},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VeskTest::SetUp();
        WriteFile("VESK-01.DAT", MinimalDataFile());
        Headless.Keys.assign(c.Keys.begin(), c.Keys.end());
        HeadlessResult result = RunHeadless(RunProgram);
        EXPECT_TRUE(result.KeysRanOut);
        EXPECT_EQ(Headless.KeysRead, static_cast<int>(c.Keys.size()));
        EXPECT_EQ(HighlightedRow(Pc.TextScreen), c.Row) << ScreenText(Pc.TextScreen);
        EXPECT_EQ(State.MenuRow, c.Row);
        EXPECT_FALSE(State.SkipSlideIn) << "no section opened";
        EXPECT_EQ(FramesOf(FrameReason::Retrace).size(), 26u)
            << "only the slide-in waited for a retrace";
    }
}

// Home on the first row and End on the last draw the lit label again: what was scribbled over
// the label just before the key is gone after it.
TEST_F(MenuTest, HomeAndEndRedrawTheLabelInPlace)
{
    Headless.BeforeKey = [] {
        const std::size_t length = FindSection(State.MenuRow)->Label.size();
        for (std::size_t i = 0; i < length; ++i) {
            auto at =
                static_cast<std::size_t>((State.MenuRow - 1) * RowBytes + (9 - 1) * 2) + i * 2;
            Pc.TextScreen[at] = 'X';
            Pc.TextScreen[at + 1] = 0x4F;
        }
    };
    QueueKeys({HomeKey, EndKey, EndKey});
    ASSERT_TRUE(RunHeadless(RunProgram).KeysRanOut);
    std::vector<HeadlessFrame> waits = FramesOf(FrameReason::KeyWait);
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_EQ(HighlightedRow(waits[1].Cells), 10) << "Home on row 10";
    EXPECT_EQ(HighlightedRow(waits[3].Cells), 17) << "End on row 17";
}

TEST_F(MenuTest, EscapeSinksTheMenuAndGivesBackTheUserScreen)
{
    Pc.TextScreen = UserScreen();
    SetCursor(12, 7);
    // Colours the user's earlier output left in the ANSI driver.
    AnsiWriteRaw(reinterpret_cast<const std::uint8_t*>("\x1b[1;44m"), 7);
    QueueKeys({DownKey, EscapeKey});
    HeadlessResult result = RunHeadless(RunProgram);
    EXPECT_EQ(result.ExitCode, 205);

    std::vector<HeadlessFrame> frames = FramesOf(FrameReason::Retrace);
    // The slide-in, the slide-out, and the frame of the colour reset written to the console.
    ASSERT_EQ(frames.size(), 53u);
    for (int k = 0; k <= 25; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k) + " of the slide-out");
        // Rows above the picture are cleared in light grey on black.
        EXPECT_EQ(frames[26 + k].Cells, MenuFrom(k + 1, BlankRows()));
    }
    EXPECT_EQ(Pc.TextScreen, UserScreen());
    EXPECT_EQ(GetCursorColumn(), 12);
    EXPECT_EQ(GetCursorRow(), 7);
    EXPECT_TRUE(CursorVisible());
    EXPECT_TRUE(Headless.StandardOutput.empty());
    // The console's colours are back at their defaults for whatever runs next.
    AnsiWriteRaw(reinterpret_cast<const std::uint8_t*>("x"), 1);
    EXPECT_EQ(AttributeAt(12, 7), StandardAttribute);
}

}  // namespace
