#pragma once

// The probe of the terminal at start-up, before anything is drawn: whether it takes UTF-8,
// whether it answers cursor position requests, how wide it draws box-drawing glyphs, and
// which terminal it is (TerminalKind.h). Everything is asked in one write, so that start-up
// waits for one round trip at most, and the answers are taken out of the input as they come.

#include "host/terminal/LinkPace.h"
#include "host/terminal/TerminalKind.h"
#include "host/terminal/Tty.h"

#include <string>

// What the terminal's answers said.
struct TerminalAnswers {
    bool AnswersReports = false;  // it answered: frames may end with a request (FramePace.h)
    bool AmbiguousWide = false;   // it drew a box-drawing glyph two cells wide
    TerminalKind Kind = TerminalKind::Unknown;
    int Unanswered = 0;  // requests given up on: their answers may still come, late
    // Not empty where the terminal does not take UTF-8: the line that says how to mend it.
    std::string Refusal;
};

// Sends what `out` holds with the requests, and says when they went out. The answers are
// taken by AwaitProbeAnswers, before anything else reads the input.
long long SendProbe(TtyOutput& out);
// Reads the answers to the requests sent at `sent_ns` into `input` (taking them out again,
// keys typed meanwhile kept) and times them into `pace`.
TerminalAnswers AwaitProbeAnswers(long long sent_ns, std::string& input, LinkPace& pace);
