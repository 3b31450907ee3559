#pragma once

// The terminal's input side: the bytes read and the keys decoded from them, the answer owed
// to the last cursor position request and the late answers of requests given up, and the
// waits that read the input while an answer may come. The reads themselves are the tty's.

#include "host/terminal/LinkPace.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

struct TerminalInput {
    std::string Bytes;                 // read and not yet decoded
    std::deque<std::uint16_t> Keys;    // decoded and not yet read by the program
    bool ReportOwed = false;           // the last request's answer has not come
    long long ReportAskedNs = 0;       // when the request owed went out
    std::size_t ReportFrameBytes = 0;  // the frames it follows, with the request
    int LateAnswers = 0;               // requests given up whose answers have not come either
    long long LateUntilNs = 0;         // until when those answers are still looked for
    LinkPace Link;                     // how fast the terminal reads, from the answers

    // A request went out at `asked_ns` after frames of `frame_bytes`, the request included:
    // its answer is owed.
    void AskedReport(long long asked_ns, std::size_t frame_bytes);
    // `count` requests went unanswered at `now`: their answers may still come, late.
    void ExpectLateAnswers(int count, long long now);
    // The answer owed is given up: it is late, and may still come.
    void GiveUpReport(long long now);
    // Whether a late answer may still come at `now`.
    bool LateAnswerPossible(long long now) const;
    // Whether input may hold the answer to a cursor position request at `now`.
    bool AnswerExpected(long long now) const;
    // Whether the answer to the last request is still owed at `now`; one overdue is given up.
    bool ReportStillOwed(long long now);
    // How long, in ms rounded up, until the answer owed is overdue.
    int ReportTimeLeftMs(long long now) const;

    // Turns the bytes read into keys, as far as they go; an answer taken out is timed into
    // `Link`. With `input_quiet` input has been quiet for the Escape time-out.
    void Decode(bool input_quiet);
    // Takes in what the terminal has sent so far, without waiting.
    void TakeSoFar();
    // One wait of the program for a key at `now`: reads what comes within `timeout_ms` (-1:
    // no limit), shortened for an answer's time-out, for the quiet after a partial key and
    // for the end of a late answer's window, and decodes it.
    void ReadAwaitingKey(long long now, int timeout_ms);
    // Sleeps until `time_ns`; while an answer is owed, reads the input meanwhile, so that the
    // answer's round trip is timed as it comes.
    void SleepReadingAnswer(long long time_ns);
    // Waits until the answer owed has come or is overdue; keys read meanwhile are kept.
    void AwaitReport();
    // At exit: an answer still on its way would reach the shell as typed text. The one owed
    // is waited for up to its time-out, a late one a little longer; what comes after that is
    // dropped with the input as the terminal is given back.
    void AwaitAnswersAtExit();

    // Whether a Ctrl-C (the break) is among the keys; it is taken out with the keys typed
    // ahead of it, which DOS drops.
    bool TakeBreak();
    // The first key decoded, taken out; there must be one.
    std::uint16_t TakeKey();
};
