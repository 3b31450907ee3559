#pragma once

// Terminal key bytes to PC keys. The decoder has no clock and does no I/O: it is given the
// bytes read so far, whether input has since been quiet for the Escape time-out and whether
// the terminal owes an answer to a cursor position request, and says what the first key is,
// that more bytes are needed, that the first bytes are that answer, or that they are no key.

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class DecodeStatus {
    Key,       // `Key` is the first key; it took `Used` bytes
    NeedMore,  // the bytes are the start of a key; wait for more or for quiet
    Invalid,   // the first `Used` bytes are no key (an unknown sequence, a stray reply): drop them
    Report,    // the first `Used` bytes are the cursor position report that was asked for
};

struct DecodeResult {
    DecodeStatus Status = DecodeStatus::NeedMore;
    // The key as the BIOS gives it: character code in the low byte, scan code in the high
    // byte; an extended key has character code 0.
    std::uint16_t Key = 0;
    std::size_t Used = 0;
};

// Decodes the first key in `bytes`. With `input_quiet` the bytes are all there will be for
// now, so a lone Escape is the Escape key and an unfinished sequence is dropped; without it
// an Escape that could begin a sequence waits for more.
//
// With `report_expected` a cursor position report (CSI row ; column R) is taken out as a
// Report, also where it reads as a modified F3 (CSI 1 ; 5 R is Ctrl+F3 otherwise), and the
// start of one (ESC [, then digits and a semicolon) waits for the rest even when input is
// quiet: the answer may come in pieces over a slow link, and its bytes must not become
// Escape and letters. The caller bounds that wait by dropping the expectation once no answer
// is looked for any more. A lone Escape is the Escape key once input is quiet; while an
// answer may come the caller waits longer for that quiet, so that an answer split right
// after its Escape is not taken for the key.
DecodeResult DecodeKey(std::string_view bytes, bool input_quiet, bool report_expected);

// A cursor position report (CSI row ; column R) somewhere in `bytes`.
struct CursorReport {
    bool Found = false;
    std::size_t Start = 0;   // where it begins in `bytes`
    std::size_t Length = 0;  // its bytes
    int Row = 0;             // 1-based, as reported
    int Column = 0;
};

// Finds the first complete cursor position report in `bytes`; keys around it stay as they are.
CursorReport FindCursorReport(std::string_view bytes);
