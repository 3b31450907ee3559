/*
 * Runs the screen, cursor, palette, retrace and sound routines on the emulated machine and checks
 * what they leave behind. Lasting state is read from Pc and State. Timed effects are read from the
 * lists in Headless, whose entries carry simulated nanoseconds, so durations can be compared
 * almost exactly. Those lists must be empty when a test starts, because the tests count entries
 * from zero.
 */
#include "console/ScreenRoutines.h"

#include "Fixture.h"
#include "core/ProgramState.h"

#include <cstring>

namespace {

using ScreenRoutinesTest = VeskTest;

TEST_F(ScreenRoutinesTest, RestoreScreenGivesBackCellsColoursAndCursor)
{
    for (int i = 0; i < ScreenBytes; ++i) {
        // The pattern repeats only every 256 bytes, so cells restored one row or one column off
        // would not match.
        Pc.TextScreen[i] = static_cast<std::uint8_t>(i * 7);
    }
    const ScreenCells user = Pc.TextScreen;
    // The cursor is placed before saving, since its position belongs to what RestoreScreen must
    // bring back.
    SetCursor(80, 25);
    SaveScreen();
    SetTextMode();
    SetBackground(1);
    ClearScreen();
    WriteText("drawn over");
    SetCursor(3, 4);
    RestoreScreen();
    EXPECT_EQ(Pc.TextScreen, user);
    EXPECT_EQ(GetCursorColumn(), 80);
    EXPECT_EQ(GetCursorRow(), 25);
}

TEST_F(ScreenRoutinesTest, CursorOnAndOffChangeOnlyTheHideBit)
{
    SetCursorShape(0x0B, 0x0C);
    CursorOff();
    // The second call shows that hiding sets bit 20h and does not toggle it: 0Bh becomes 2Bh and
    // stays so.
    CursorOff();
    EXPECT_FALSE(CursorVisible());
    EXPECT_EQ(Pc.CursorStart, 0x2B);
    CursorOn();
    EXPECT_TRUE(CursorVisible());
    EXPECT_EQ(Pc.CursorStart, 0x0B);
    EXPECT_EQ(Pc.CursorEnd, 0x0C);
}

TEST_F(ScreenRoutinesTest, ClearBuffersKeepsPageByteZeroAndTheSlotCharacters)
{
    AllocatePageBuffer(BufferFill::Zeroed);
    AllocateLineStore(BufferFill::Zeroed);
    // Non-zero fills make it visible which bytes ClearBuffers writes and which it leaves alone.
    std::memset(State.PageBuffer.get(), 0xAB, PageBufferBytes);
    std::memset(State.LineStore.get(), 0xCD, LineStoreBytes);
    ClearBuffers();
    EXPECT_EQ(State.PageBuffer[0], 0xAB);
    for (int i = 1; i < PageBufferBytes; ++i) {
        ASSERT_EQ(State.PageBuffer[i], 0) << i;
    }
    for (int slot = 1; slot <= LineSlotCount; ++slot) {
        // Byte 0 is the slot's length, so zeroing it empties the line while the old characters
        // stay behind it. Slots are numbered from 1.
        ASSERT_EQ(LineSlot(slot)[0], 0) << slot;
        ASSERT_EQ(LineSlot(slot)[1], 0xCD) << slot;
        ASSERT_EQ(LineSlot(slot)[255], 0xCD) << slot;
    }
}

TEST_F(ScreenRoutinesTest, WaitRetraceStepsOneFrameAt70Hertz)
{
    // 26 steps of an animation take 25 frame periods after the first: about 357 ms.
    for (int step = 0; step < 26; ++step) {
        WaitRetrace();
    }
    ASSERT_EQ(Headless.Frames.size(), 26u);
    for (const HeadlessFrame& frame : Headless.Frames) {
        EXPECT_EQ(frame.Reason, FrameReason::Retrace);
    }
    long long span_ns = Headless.Frames.back().TimeNs - Headless.Frames.front().TimeNs;
    // The tolerance of 1 ns covers a single rounding. A period rounded to 14,285,714 ns and added
    // 25 times would already be about 7 ns short.
    EXPECT_NEAR(static_cast<double>(span_ns), 25e9 / 70, 1.0);
    // Called during a retrace, it lets that one pass and waits for the next.
    EXPECT_TRUE(RetraceFlag());
    WaitRetrace();
    EXPECT_NEAR(static_cast<double>(Headless.Frames.back().TimeNs - Headless.Frames[25].TimeNs),
                1e9 / 70, 1.0);
}

TEST_F(ScreenRoutinesTest, SetPaletteLoadsEveryEntryAtTheStartOfARetrace)
{
    PaletteTable palette{};
    for (int i = 0; i < PaletteBytes; ++i) {
        // Values stay within 0 to 63, the six-bit range of a VGA colour component.
        palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    SetPalette(palette);
    ASSERT_EQ(Headless.PaletteLoads.size(), 1u);
    EXPECT_EQ(Headless.PaletteLoads[0], palette);
    EXPECT_EQ(Pc.Palette, palette);
    ASSERT_EQ(Headless.Frames.size(), 1u);
    // The clock has not moved since the retrace was recorded, which places the load at its very
    // start.
    EXPECT_EQ(Headless.Frames[0].TimeNs, Headless.ClockNs);
    BlackPalette();
    EXPECT_EQ(Pc.Palette, PaletteTable{});
}

TEST_F(ScreenRoutinesTest, BeepIsA100MillisecondTone)
{
    Beep();
    // Both events are already recorded when Beep returns, so it waits out the tone and turns it
    // off itself.
    ASSERT_EQ(Headless.Sounds.size(), 2u);
    EXPECT_EQ(Headless.Sounds[0].Kind, SoundKind::Tone);
    EXPECT_EQ(Headless.Sounds[0].FrequencyHz, 1000);
    EXPECT_EQ(Headless.Sounds[1].Kind, SoundKind::Silence);
    EXPECT_EQ(Headless.Sounds[1].TimeNs - Headless.Sounds[0].TimeNs, 100'000'000);
}

}  // namespace
