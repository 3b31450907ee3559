/*
 * Derives frame edges, the retrace flag and the blink phase from a caller's time and one stored
 * epoch. FrameStart and FrameAt convert between frames and times, and the other queries build on
 * them. AwaitEdge also moves GivenFrame on, so it remembers which edges the program has had.
 */
#include "host/RetraceClock.h"

namespace {

constexpr long long FrameRate = 70;
constexpr long long SecondNs = 1'000'000'000LL;
constexpr long long RetraceWindowNs = 1'000'000LL;
constexpr long long BlinkHalfFrames = 16;

}  // namespace

void RetraceClock::StartAt(long long now_ns)
{
    // Frame 0 is under way and its retrace is over; frame 1 begins FirstEdgeLeadNs from now.
    EpochNs = now_ns + FirstEdgeLeadNs - SecondNs / FrameRate;
    GivenFrame = 0;
}

void RetraceClock::StartWithEdgeAt(long long now_ns)
{
    // Frame 1 begins now, and is the edge given.
    EpochNs = now_ns - SecondNs / FrameRate;
    GivenFrame = 1;
}

long long RetraceClock::FrameStart(long long frame) const
{
    // Multiplying before dividing keeps the rounding from adding up: frame 70 starts exactly one
    // second after the epoch.
    return EpochNs + frame * SecondNs / FrameRate;
}

long long RetraceClock::FrameAt(long long time_ns) const
{
    long long frame = (time_ns - EpochNs) * FrameRate / SecondNs;
    // The division can land one frame low at an edge: 14285714 ns after the epoch gives 0, though
    // FrameStart(1) is that very time.
    while (FrameStart(frame + 1) <= time_ns) {
        ++frame;
    }
    while (frame > 0 && FrameStart(frame) > time_ns) {
        --frame;
    }
    return frame;
}

bool RetraceClock::InRetrace(long long time_ns) const
{
    return time_ns - FrameStart(FrameAt(time_ns)) < RetraceWindowNs;
}

long long RetraceClock::RetraceEndAfter(long long time_ns) const
{
    return FrameStart(FrameAt(time_ns)) + RetraceWindowNs;
}

bool RetraceClock::BlinkHidden(long long time_ns) const
{
    // Frames 0 to 15 show, 16 to 31 hide.
    return (FrameAt(time_ns) / BlinkHalfFrames) % 2 == 1;
}

long long RetraceClock::NextBlinkChange(long long time_ns) const
{
    return FrameStart((FrameAt(time_ns) / BlinkHalfFrames + 1) * BlinkHalfFrames);
}

RetraceClock::Edge RetraceClock::AwaitEdge(long long now_ns, long long write_start_ns,
                                           long long write_end_ns)
{
    long long current = FrameAt(now_ns);
    long long next = GivenFrame + 1;
    long long next_ns = FrameStart(next);
    // With GivenFrame 4, current frame 7 and a write spanning edges 5 to 7, successive calls give
    // 5 and 6 unshown, then 7 shown. An edge missed outside the write is dropped below instead.
    if (next <= current && next_ns > write_start_ns && next_ns <= write_end_ns) {
        GivenFrame = next;
        return {now_ns, next == current};
    }
    GivenFrame = current + 1;
    return {FrameStart(GivenFrame), true};
}
