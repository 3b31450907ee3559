/*
 * Settles a frame's verdict by ordered tests over the caller's snapshot, keeping no state between
 * calls.
 */
#include "host/terminal/FramePace.h"

FramePlan PaceFrame(const FrameMoment& moment)
{
    FramePlan plan;
    if (moment.Cause == FrameCause::Requested) {
        return plan;
    }
    bool at_edge = moment.Cause == FrameCause::RetraceEdge;
    if (at_edge && !moment.EdgeShown) {
        plan.Verdict = FrameVerdict::Skip;
        return plan;
    }
    if (moment.ReportOwed) {
        if (!ReportOverdue(moment.ReportAskedNs, moment.NowNs)) {
            plan.Verdict = FrameVerdict::Hold;
            return plan;
        }
        // Stays set even if the size test below skips the frame, so callers must heed it whatever
        // the verdict.
        plan.GiveUpReport = true;
    }
    // Zero bytes pass, so the call before the frame is made never skips for size; at 70 Hz the
    // limit is about 57 ms.
    if (at_edge && moment.FrameBytes > 0 &&
        !moment.Link.Fits(moment.FrameBytes, FitFrames * moment.FramePeriodNs)) {
        plan.Verdict = FrameVerdict::Skip;
    }
    return plan;
}
