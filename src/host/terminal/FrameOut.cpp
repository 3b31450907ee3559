#include "host/terminal/FrameOut.h"

#include "host/terminal/FrameDiff.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The cursor position request that follows a frame; its answer says the terminal has taken
// everything before it.
constexpr std::string_view ReportRequest = "\x1b[6n";
// A request follows every frame of an animation (made at a retrace edge), whose pace it
// keeps; other frames are asked about once this many bytes have gone out since the last
// request, so that a line's small frame goes out without one and the terminal is never more
// than this far behind unseen.
constexpr std::size_t ReportEveryBytes = 1024;

// What the pace needs to know now about a frame for `cause`.
FrameMoment MomentFor(const RetraceClock& clock, const TerminalInput& input, FrameCause cause,
                      bool edge_shown, long long now)
{
    FrameMoment moment;
    moment.Cause = cause;
    moment.EdgeShown = edge_shown;
    moment.ReportOwed = input.ReportOwed;
    moment.ReportAskedNs = input.ReportAskedNs;
    moment.NowNs = now;
    moment.FramePeriodNs = clock.FrameStart(1) - clock.FrameStart(0);
    moment.Link = input.Link;
    return moment;
}

// Asks the pace about a frame, and gives up an overdue answer where it says so.
FrameVerdict Pace(const FrameMoment& moment, TerminalInput& input)
{
    FramePlan plan = PaceFrame(moment);
    if (plan.GiveUpReport) {
        input.GiveUpReport(moment.NowNs);
    }
    return plan.Verdict;
}

}  // namespace

void FrameOut::TakeTerminalSize()
{
    int columns = 0;
    int rows = 0;
    ReadTerminalSize(columns, rows);
    Capabilities.Layout = CentredLayout(columns, rows);
    TooSmall = columns < ScreenColumns || rows < ScreenRows;
    Model->Valid = false;
    if (TooSmall) {
        std::string notice =
            "\x1b[?2026h\x1b[0m\x1b[?25l\x1b[H\x1b[2JPlease make the terminal 80x25 or larger (it is " +
            std::to_string(columns) + "x" + std::to_string(rows) + ").\x1b[?2026l";
        Out.Append(notice);
        Out.Flush();
    }
}

void FrameOut::Present(FrameCause cause, bool edge_shown, TerminalInput& input)
{
    Show(cause, edge_shown, input, false);
}

bool FrameOut::PresentBeforeAnswers(TerminalInput& input)
{
    return Show(FrameCause::RetraceEdge, true, input, true);
}

bool FrameOut::Show(FrameCause cause, bool edge_shown, TerminalInput& input, bool ascii_only)
{
    if (!Owned) {
        return true;
    }
    if (Pace(MomentFor(Clock, input, cause, edge_shown, NowNs()), input) != FrameVerdict::Send) {
        return true;
    }
    if (TakeResize()) {
        TakeTerminalSize();
    }
    long long now = NowNs();
    if (TooSmall) {
        return true;
    }
    const FrameSource& shown = Sources[ShownSource];
    FrameSource& made = Sources[1 - ShownSource];
    if (!ColoursRead) {
        for (int colour = 0; colour < 16; ++colour) {
            auto rgb = ColourRgb(colour);
            Colours[static_cast<std::size_t>(colour)] = {rgb[0], rgb[1], rgb[2]};
        }
        ColoursRead = true;
    }
    made.Colours = Colours;
    made.BlinkHidden = Clock.BlinkHidden(now);
    made.CursorColumn = Pc.CursorColumn;
    made.CursorRow = Pc.CursorRow;
    made.CursorShown = CursorVisible() && (Pc.CursorStart & 0x1F) <= (Pc.CursorEnd & 0x1F);
    made.Style = CursorStyleOfShape(Pc.CursorStart, Pc.CursorEnd);
    // The blink's phase counts only where some cell of the screen shown blinks.
    bool phase_shows = BlinkShown && made.BlinkHidden != shown.BlinkHidden;
    bool unchanged = Model->Valid && !phase_shows && Pc.TextScreen == shown.Screen &&
                     made.Colours == shown.Colours && made.CursorColumn == shown.CursorColumn &&
                     made.CursorRow == shown.CursorRow && made.CursorShown == shown.CursorShown &&
                     made.Style == shown.Style;
    if (unchanged) {
        return true;  // the terminal shows this already
    }
    made.Screen = Pc.TextScreen;
    MakeFrameCells(Next, made.Screen, made.Colours, made.BlinkHidden, Capabilities.SolidBlocks);
    ShownFrame& next = Next.Frame;
    next.CursorColumn = made.CursorColumn;
    next.CursorRow = made.CursorRow;
    next.CursorShown = made.CursorShown;
    next.Style = made.Style;
    if (next.CursorShown && Capabilities.CursorStyles) {
        NoteCursorStyleSent();  // before the frame that sends it
    }
    std::string& out = Out.Bytes;
    std::size_t start = out.size();
    if (cause == FrameCause::RetraceEdge) {
        // The copy goes into storage kept for it, so that no frame allocates. A frame made
        // against a model no longer shown forgets all of it, so that needs no copy.
        if (Model->Valid) {
            *EdgeModel = *Model;
        } else {
            EdgeModel->Valid = false;
        }
        AppendFrame(out, *EdgeModel, next, Next.Packed, Capabilities);
        std::size_t bytes = out.size() - start;
        auto beyond_ascii = [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; };
        if (ascii_only && std::any_of(out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
                                      beyond_ascii)) {
            out.resize(start);
            return false;
        }
        FrameMoment moment = MomentFor(Clock, input, cause, edge_shown, now);
        moment.FrameBytes = bytes > 0 ? bytes + ReportRequest.size() : 0;
        if (Pace(moment, input) != FrameVerdict::Send) {
            out.resize(start);
            return true;
        }
        std::swap(Model, EdgeModel);  // the pointers
    } else {
        AppendFrame(out, *Model, next, Next.Packed, Capabilities);
    }
    UnaskedBytes += out.size() - start;
    bool enough =
        UnaskedBytes >= ReportEveryBytes || (cause == FrameCause::RetraceEdge && UnaskedBytes > 0);
    bool ask = enough && AnswersReports && !input.ReportOwed;
    if (ask) {
        Out.Append(ReportRequest);
    }
    Out.Flush();
    if (ask) {
        input.AskedReport(Out.LastWriteStartNs, UnaskedBytes + ReportRequest.size());
        UnaskedBytes = 0;
    }
    ShownSource = 1 - ShownSource;
    BlinkShown = BlinkVisible(made.Screen, made.Colours);
    return true;
}

int FrameOut::BlinkTimeoutMs(long long now) const
{
    if (!Owned || !BlinkShown || TooSmall) {
        return -1;
    }
    long long until = Clock.NextBlinkChange(now) - now;
    return static_cast<int>(until / 1'000'000LL) + 1;
}
