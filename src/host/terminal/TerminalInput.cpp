#include "host/terminal/TerminalInput.h"

#include "host/terminal/FramePace.h"
#include "host/terminal/KeyDecoder.h"
#include "host/terminal/Tty.h"

#include <algorithm>

namespace {

// Input quiet this long after an Escape makes it the Escape key, not a sequence's start.
constexpr int EscapeMs = 50;
// The same while an answer to a cursor position request may still come: a slow link may
// split it right after its Escape, and that Escape must not become a key.
constexpr int AnswerEscapeMs = 500;
// How long after its time-out an answer is still looked for: until then the start of one
// waits for the rest.
constexpr long long LateAnswerWindowNs = 10'000'000'000LL;
// At exit, how long an answer still to come is waited for, so that it does not reach the
// shell as typed text.
constexpr long long ExitAnswerWaitNs = 300'000'000LL;

// The shorter of two poll time-outs in ms, where -1 is none.
int ShorterTimeout(int timeout_ms, int other_ms)
{
    return timeout_ms < 0 ? other_ms : std::min(timeout_ms, other_ms);
}

}  // namespace

void TerminalInput::AskedReport(long long asked_ns, std::size_t frame_bytes)
{
    ReportOwed = true;
    ReportAskedNs = asked_ns;
    ReportFrameBytes = frame_bytes;
}

void TerminalInput::ExpectLateAnswers(int count, long long now)
{
    LateAnswers = count;
    LateUntilNs = now + LateAnswerWindowNs;
}

void TerminalInput::GiveUpReport(long long now)
{
    ReportOwed = false;
    ++LateAnswers;
    LateUntilNs = now + LateAnswerWindowNs;
}

bool TerminalInput::LateAnswerPossible(long long now) const
{
    return LateAnswers > 0 && now < LateUntilNs;
}

bool TerminalInput::AnswerExpected(long long now) const
{
    return ReportOwed || LateAnswerPossible(now);
}

bool TerminalInput::ReportStillOwed(long long now)
{
    if (ReportOwed && ReportOverdue(ReportAskedNs, now)) {
        GiveUpReport(now);
    }
    return ReportOwed;
}

int TerminalInput::ReportTimeLeftMs(long long now) const
{
    long long left_ns = ReportAskedNs + ReportTimeoutNs - now;
    return static_cast<int>(left_ns / 1'000'000LL) + 1;
}

void TerminalInput::Decode(bool input_quiet)
{
    while (!Bytes.empty()) {
        long long now = NowNs();
        DecodeResult result = DecodeKey(Bytes, input_quiet, AnswerExpected(now));
        if (result.Status == DecodeStatus::NeedMore) {
            return;
        }
        if (result.Status == DecodeStatus::Key) {
            Keys.push_back(result.Key);
        }
        if (result.Status == DecodeStatus::Report && ReportOwed) {
            ReportOwed = false;
            Link.TookFrame(ReportFrameBytes, now - ReportAskedNs);
        } else if (result.Status == DecodeStatus::Report) {
            --LateAnswers;  // a late one: answers come in the order asked
        }
        Bytes.erase(0, result.Used);
    }
}

void TerminalInput::TakeSoFar()
{
    while (ReadTty(Bytes, 0)) {
    }
    Decode(false);
}

void TerminalInput::ReadAwaitingKey(long long now, int timeout_ms)
{
    if (ReportStillOwed(now)) {
        // Wake for the time-out, so a frame held back for an answer that never comes still
        // goes out.
        timeout_ms = ShorterTimeout(timeout_ms, ReportTimeLeftMs(now));
    }
    bool partial = !Bytes.empty();
    int quiet_ms = AnswerExpected(now) ? AnswerEscapeMs : EscapeMs;
    if (partial) {
        timeout_ms = ShorterTimeout(timeout_ms, quiet_ms);
    }
    if (partial && LateAnswerPossible(now)) {
        // The start of a late answer waits for its rest until it is no longer looked for.
        timeout_ms =
            ShorterTimeout(timeout_ms, static_cast<int>((LateUntilNs - now) / 1'000'000LL) + 1);
    }
    bool got_bytes = ReadTty(Bytes, timeout_ms);
    if (got_bytes) {
        Decode(false);
    } else if (partial && NowNs() - now >= quiet_ms * 1'000'000LL) {
        Decode(true);  // quiet long enough: a lone Escape is the Escape key
    }
}

void TerminalInput::SleepReadingAnswer(long long time_ns)
{
    for (long long now = NowNs(); ReportOwed && now < time_ns; now = NowNs()) {
        if (ReadTtyWithin(Bytes, time_ns - now)) {
            Decode(false);
        }
    }
    SleepUntil(time_ns);
}

void TerminalInput::AwaitReport()
{
    for (long long now = NowNs(); ReportStillOwed(now); now = NowNs()) {
        if (ReadTty(Bytes, ReportTimeLeftMs(now))) {
            Decode(false);
        }
    }
}

void TerminalInput::AwaitAnswersAtExit()
{
    AwaitReport();
    long long now = NowNs();
    long long until = std::min(LateUntilNs, now + ExitAnswerWaitNs);
    for (; LateAnswers > 0 && now < until; now = NowNs()) {
        if (ReadTtyWithin(Bytes, until - now)) {
            Decode(false);
        }
    }
}

bool TerminalInput::TakeBreak()
{
    auto found =
        std::find_if(Keys.begin(), Keys.end(), [](std::uint16_t key) { return (key & 0xFF) == 3; });
    if (found == Keys.end()) {
        return false;
    }
    Keys.erase(Keys.begin(), found + 1);
    return true;
}

std::uint16_t TerminalInput::TakeKey()
{
    std::uint16_t key = Keys.front();
    Keys.pop_front();
    return key;
}
