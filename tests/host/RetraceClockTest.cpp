#include "host/RetraceClock.h"

#include <gtest/gtest.h>

namespace {

constexpr long long Ms = 1'000'000LL;

TEST(RetraceClockTest, FlagIsSetForAMillisecondFromEachEdge)
{
    RetraceClock clock;
    clock.EpochNs = 5'000 * Ms;
    long long edge = clock.FrameStart(7);
    EXPECT_NEAR(edge - clock.FrameStart(6), 14'285'714, 1);  // 1/70 s
    EXPECT_EQ(clock.FrameAt(edge), 7);
    EXPECT_EQ(clock.FrameAt(edge - 1), 6);
    EXPECT_TRUE(clock.InRetrace(edge));
    EXPECT_TRUE(clock.InRetrace(edge + Ms / 2));  // a late wake-up still sees it
    EXPECT_FALSE(clock.InRetrace(edge + 2 * Ms));
    EXPECT_EQ(clock.RetraceEndAfter(edge + Ms / 2), edge + Ms);
}

TEST(RetraceClockTest, BlinkChangesEverySixteenFrames)
{
    RetraceClock clock;
    EXPECT_FALSE(clock.BlinkHidden(clock.FrameStart(15)));
    EXPECT_TRUE(clock.BlinkHidden(clock.FrameStart(16)));
    EXPECT_TRUE(clock.BlinkHidden(clock.FrameStart(31)));
    EXPECT_FALSE(clock.BlinkHidden(clock.FrameStart(32)));
    EXPECT_EQ(clock.NextBlinkChange(clock.FrameStart(20)), clock.FrameStart(32));
}

// A 26-frame slide (a step per retrace) on terminals that take `write_ms` to take a frame.
TEST(RetraceClockTest, SlideKeepsSeventyHertzOnFastAndSlowTerminals)
{
    struct Case {
        double WriteMs;
        bool AllShown;
    };
    for (Case c : {
             Case{0.05,  true},
             Case{   5,  true},
             Case{  30, false},
             Case{ 100, false}
    }) {
        SCOPED_TRACE(c.WriteMs);
        RetraceClock clock;
        clock.EpochNs = 1'000 * Ms;
        long long now = clock.EpochNs + 3 * Ms;
        long long write_start = 0;
        long long write_end = 0;
        long long start = now;
        int shown = 0;
        for (int step = 0; step < 26; ++step) {
            RetraceClock::Edge edge = clock.AwaitEdge(now, write_start, write_end);
            now = std::max(now, edge.WakeNs);
            if (edge.Show) {
                ++shown;
                write_start = now;
                now += static_cast<long long>(c.WriteMs * Ms);
                write_end = now;
            }
            now += Ms / 10;  // the program's own step
        }
        double elapsed_ms = static_cast<double>(now - start) / Ms;
        // 26 edges at 70 Hz: 371 ms from the start, plus the last write and the program's
        // steps that fell in writes.
        EXPECT_GE(elapsed_ms, 360);
        EXPECT_LE(elapsed_ms, 375 + c.WriteMs);
        EXPECT_EQ(shown == 26, c.AllShown) << shown;
        EXPECT_GT(shown, 0);
    }
}

// The clock starts with the display: a program that lets a retrace under way pass and then
// waits for the next edge gets its first frame at once, and the 70 Hz pace from there.
TEST(RetraceClockTest, StartedClockGivesTheFirstEdgeAtOnce)
{
    for (long long start : {0LL, 5 * Ms + 123, 86'400'000 * Ms + 7}) {
        SCOPED_TRACE(start);
        RetraceClock clock;
        clock.StartAt(start);
        long long now = start + RetraceClock::FirstEdgeLeadNs / 2;  // the first screen drawn
        EXPECT_FALSE(clock.InRetrace(now));
        RetraceClock::Edge first = clock.AwaitEdge(now, 0, 0);
        EXPECT_EQ(first.WakeNs, start + RetraceClock::FirstEdgeLeadNs);
        EXPECT_TRUE(first.Show);
        EXPECT_TRUE(clock.InRetrace(first.WakeNs));
        now = clock.RetraceEndAfter(first.WakeNs);
        RetraceClock::Edge second = clock.AwaitEdge(now, first.WakeNs, first.WakeNs);
        EXPECT_NEAR(second.WakeNs - first.WakeNs, 14'285'714, 1);
        EXPECT_FALSE(clock.BlinkHidden(second.WakeNs));
    }
}

// A clock whose phase is set by the program's first wait gives that edge at once, with the
// flag set and the blink in its shown half, and the 70 Hz pace from there.
TEST(RetraceClockTest, ClockStartedWithAnEdgeGivesItAtOnce)
{
    for (long long start : {0LL, 5 * Ms + 123, 86'400'000 * Ms + 7}) {
        SCOPED_TRACE(start);
        RetraceClock clock;
        clock.StartWithEdgeAt(start);
        EXPECT_TRUE(clock.InRetrace(start));
        EXPECT_FALSE(clock.BlinkHidden(start));
        // The program's step after it: the next edge is a frame period after the first.
        long long now = clock.RetraceEndAfter(start);
        RetraceClock::Edge second = clock.AwaitEdge(now, start, start + Ms / 10);
        EXPECT_NEAR(second.WakeNs - start, 14'285'714, 1);
        EXPECT_TRUE(second.Show);
    }
}

TEST(RetraceClockTest, AfterAnIdleSpellTheNextEdgeIsWaitedFor)
{
    RetraceClock clock;
    long long now = clock.FrameStart(10) + 3 * Ms;
    clock.AwaitEdge(now, now, now + Ms);
    // Two seconds later (a key wait, say), the edges that went by are not made up for.
    now += 2'000 * Ms;
    RetraceClock::Edge edge = clock.AwaitEdge(now, now - 20 * Ms, now - 19 * Ms);
    EXPECT_EQ(edge.WakeNs, clock.FrameStart(clock.FrameAt(now) + 1));
    EXPECT_TRUE(edge.Show);
}

}  // namespace
