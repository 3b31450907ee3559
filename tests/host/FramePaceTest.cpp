#include "host/terminal/FramePace.h"

#include <gtest/gtest.h>

namespace {

constexpr long long Ms = 1'000'000LL;
constexpr long long FramePeriodNs = 14'285'714;
constexpr long long NowNs = 10'000 * Ms;
constexpr long long NoAnswerOwed = -1;

// A link that read a 2000-byte frame in 200 ms (10 bytes a ms): in FitFrames periods
// (57.1 ms) it reads 571 bytes.
LinkPace SlowLink()
{
    LinkPace link;
    link.TookRequest(1 * Ms);
    link.TookFrame(2000, 201 * Ms);
    return link;
}

TEST(FramePaceTest, EachFrameIsSentHeldOrSkippedByItsCauseTheAnswerOwedAndTheLink)
{
    using enum FrameCause;
    using enum FrameVerdict;
    struct Case {
        const char* What;
        FrameCause Cause;
        bool EdgeShown;
        long long AnswerAgeNs;  // how long ago the request owed went out
        std::size_t FrameBytes;
        bool SlowLink;
        FrameVerdict Verdict;
        bool GiveUpReport;
    };
    const Case cases[] = {
        {                         "a key wait, nothing owed", AwaitingKey,  true,        NoAnswerOwed,       0,true,Send,false                                                                                                                             },
        {                       "a key wait, an answer owed", AwaitingKey,  true,            100 * Ms,       0, false,  Hold,  false},
        {                   "a key wait, the answer overdue", AwaitingKey,  true,     ReportTimeoutNs,       0, false,  Send,
         true                                                                                                                       },
        {         "a key wait is never skipped for the link", AwaitingKey,  true,        NoAnswerOwed, 100'000,  true,
         Send,  false                                                                                                               },
        {                        "asked for, an answer owed",   Requested,  true,            100 * Ms,       0, false,  Send,  false},
        {"asked for, the answer overdue: a wait gives it up",   Requested,  true,            600 * Ms,       0, false,
         Send,  false                                                                                                               },
        {                "asked for, too large for the link",   Requested,  true,        NoAnswerOwed, 100'000,  true,  Send,
         false                                                                                                                      },
        {                "an edge, before the frame is made", RetraceEdge,  true,        NoAnswerOwed,       0,  true,  Send,
         false                                                                                                                      },
        {            "an edge that went by during the write", RetraceEdge, false,        NoAnswerOwed,       0, false,  Skip,
         false                                                                                                                      },
        {                  "an edge gone by, an answer owed", RetraceEdge, false,            100 * Ms,       0, false,  Skip,  false},
        {                          "an edge, an answer owed", RetraceEdge,  true,            100 * Ms,       0, false,  Hold,  false},
        {        "an edge, the answer just short of overdue", RetraceEdge,  true, ReportTimeoutNs - 1,       0,
         false,  Hold,  false                                                                                                       },
        {                      "an edge, the answer overdue", RetraceEdge,  true,     ReportTimeoutNs,     500,  true,  Send,   true},
        {                   "an edge, overdue and too large", RetraceEdge,  true,     ReportTimeoutNs,     572,  true,  Skip,
         true                                                                                                                       },
        {         "an edge, the most the link reads in time", RetraceEdge,  true,        NoAnswerOwed,     571,  true,
         Send,  false                                                                                                               },
        {                             "an edge, a byte more", RetraceEdge,  true,        NoAnswerOwed,     572,  true,  Skip,  false},
        {               "an edge, the link not measured yet", RetraceEdge,  true,        NoAnswerOwed, 100'000, false,
         Send,  false                                                                                                               },
    };
    for (const Case& c : cases) {
        FrameMoment moment;
        moment.Cause = c.Cause;
        moment.EdgeShown = c.EdgeShown;
        moment.ReportOwed = c.AnswerAgeNs != NoAnswerOwed;
        moment.ReportAskedNs = moment.ReportOwed ? NowNs - c.AnswerAgeNs : 0;
        moment.NowNs = NowNs;
        moment.FrameBytes = c.FrameBytes;
        moment.FramePeriodNs = FramePeriodNs;
        moment.Link = c.SlowLink ? SlowLink() : LinkPace{};
        FramePlan plan = PaceFrame(moment);
        EXPECT_EQ(plan.Verdict, c.Verdict) << c.What;
        EXPECT_EQ(plan.GiveUpReport, c.GiveUpReport) << c.What;
    }
}

}  // namespace
