#include "host/terminal/LinkPace.h"

#include <gtest/gtest.h>

namespace {

constexpr long long Us = 1'000LL;
constexpr long long Ms = 1'000'000LL;
constexpr long long FramePeriodNs = 14'285'714;

// The latency a link shows on a request alone, then a frame's round trip: whether frames of
// a few sizes fit in a frame period after it.
TEST(LinkPaceTest, FramesFitWhereTheTerminalReadsThemWithinAFrame)
{
    struct Case {
        const char* What;
        long long LatencyNs;
        std::size_t FrameBytes;
        long long RoundTripNs;
        std::size_t Bytes;
        bool Fits;
    };
    const Case cases[] = {
        {                        "a local terminal",  50 * Us, 2180,            80 * Us, 12000,  true},
        {                         "10 KB/s, a line", 100 * Us, 2180,           218 * Ms,   100,  true},
        {                   "10 KB/s, a slide step", 100 * Us, 2180,           218 * Ms,   500, false},
        {                   "50 KB/s, a small step", 100 * Us,  700,            14 * Ms,   600,  true},
        {                   "50 KB/s, a large step", 100 * Us,  700,            14 * Ms,  1100, false},
        {"far but wide: the latency is no slowness",  50 * Ms, 2180, 50 * Ms + 200 * Us,  8000,  true},
        {      "an answer quicker than the latency",   5 * Ms, 2180,             4 * Ms, 20000,  true},
    };
    for (const Case& c : cases) {
        LinkPace pace;
        pace.TookRequest(c.LatencyNs * 2);
        pace.TookRequest(c.LatencyNs);
        pace.TookFrame(c.FrameBytes, c.RoundTripNs);
        EXPECT_EQ(pace.Fits(c.Bytes, FramePeriodNs), c.Fits) << c.What;
    }
}

TEST(LinkPaceTest, AnythingFitsUntilAFrameHasBeenAnswered)
{
    LinkPace pace;
    EXPECT_TRUE(pace.Fits(100'000, FramePeriodNs));
    pace.TookRequest(100 * Us);
    EXPECT_TRUE(pace.Fits(100'000, FramePeriodNs));
    // The last frame answered is what counts: the link may have become faster.
    pace.TookFrame(2000, 200 * Ms);
    EXPECT_FALSE(pace.Fits(2000, FramePeriodNs));
    pace.TookFrame(2000, 1 * Ms);
    EXPECT_TRUE(pace.Fits(2000, FramePeriodNs));
}

}  // namespace
