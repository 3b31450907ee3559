#pragma once

// The pace: whether a frame goes out now, is held until the terminal has answered, or is
// skipped for a later one. One decision over plain inputs (times in nanoseconds, bytes,
// flags); no clock is read and nothing is written here.
//
// Flow control is by round trip. A terminal can take frames more slowly than the retrace
// makes them, and the kernel's buffer between hides it: writes do not block until some 20 KB
// are queued. So a frame ends with a cursor position request, and while its answer is owed
// no frame goes out at a retrace edge or for a key wait; the screen the program draws
// meanwhile is shown once the answer has come. The round trips also say how fast the
// terminal reads (LinkPace): a retrace edge's frame that it could not take soon is skipped,
// so that it cannot hold back the frames after it.

#include "host/terminal/LinkPace.h"

#include <cstddef>

// A retrace edge's frame goes out only when the terminal, at the pace its last answer showed,
// reads it within this many frame periods: the end of an animation waits at most that long
// behind it. One that falls behind once then gets the screen again at its end, not frames
// that grow with every step it missed (a slide-in's, say).
constexpr long long FitFrames = 4;
// An answer that has not come after this long is taken as lost, so a terminal that stops
// answering cannot hold the display back for longer.
constexpr long long ReportTimeoutNs = 500'000'000LL;

// Why a frame would go out.
enum class FrameCause {
    RetraceEdge,  // the program waits for a retrace edge; later edges' frames replace it
    AwaitingKey,  // the program waits for a key: the screen it left
    Requested,    // the program shows its screen, or a wait shows a blink or a resize: always
};

enum class FrameVerdict {
    Send,  // make the frame and write it now
    Hold,  // not yet: an answer is owed, and the screen goes out once it has come
    Skip,  // not this one: a later frame shows the screen instead
};

// What is known when a frame could go out.
struct FrameMoment {
    FrameCause Cause = FrameCause::Requested;
    // For a retrace edge: false when the edge went by while the last frame was being written
    // and a later edge has come since (RetraceClock::AwaitEdge's Show).
    bool EdgeShown = true;
    bool ReportOwed = false;      // a cursor position request is unanswered
    long long ReportAskedNs = 0;  // when it went out
    long long NowNs = 0;
    // The bytes of the frame as made, its request included; 0 before it is made or when it
    // changes nothing.
    std::size_t FrameBytes = 0;
    long long FramePeriodNs = 0;  // of the retrace clock
    LinkPace Link;                // how fast the terminal has been reading
};

struct FramePlan {
    FrameVerdict Verdict = FrameVerdict::Send;
    // The answer owed is overdue and no longer waited for: the next frame asks again.
    bool GiveUpReport = false;
};

// True when the answer asked for at `asked_ns` is overdue at `now_ns`.
inline bool ReportOverdue(long long asked_ns, long long now_ns)
{
    return now_ns - asked_ns >= ReportTimeoutNs;
}

// Send, hold or skip. A retrace edge's frame is skipped when its edge went by unshown, held
// while an answer is owed (and not overdue), skipped when the terminal would not read it
// within FitFrames periods; a key wait's is held while an answer is owed; one the program
// asks for always goes out. Called before the frame is made (FrameBytes 0) and, for an edge,
// again with its size.
FramePlan PaceFrame(const FrameMoment& moment);
