// libFuzzer target for the terminal key decoder, driven as the terminal host drives it: bytes
// come in reads and are decoded as far as they go, a quiet spell decodes what is left, and a
// cursor position request makes an answer owed until a report is taken out.
//
// The input's first byte says whether an answer is owed from the start (bit 0: one that never
// comes). Then come steps, each a header byte and what it needs:
//   00lnnnnn  n key bytes follow; l: more of the same read follows (no decoding yet)
//   01lnnnnn  the next n bytes of the answer under way arrive; l as above
//   10...gqq  a quiet spell (q nonzero), or the owed answer given up as overdue (g)
//   11......  a request, when none is owed and no answer is under way; the answer's row and
//             column follow as two bytes (each 1 to 256)
//
// Every decoding must hold to the decoder's promises:
// - a result uses 1 to all of the bytes, and more-needed uses none;
// - after a quiet spell nothing waits but the beginning of an owed answer;
// - a report is taken out only while one is owed, and is exactly ESC [ row ; column R;
// - the bytes of the owed answer are taken out whole as one report, never as keys, however
//   the reads and quiet spells cut them (keys typed before it in the same read included);
// - a dropped sequence never takes the ESC that starts the next one.
// The bytes are then decoded again from the same start, all at once and byte by byte, with
// quiet only at the end: the two must give the same keys, reports and leftover, and so must
// the reads where they had no quiet spell and no request. Sequences of 32 bytes or more are
// garbage dropped wherever a read cuts them, so inputs with one are left out of that. Last,
// the search for a report among keys must find the first whole one.

#include "host/terminal/KeyDecoder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::size_t GarbageBytes = 32;  // a sequence this long is garbage however it comes

// Ends the run with `broken` on standard error unless `condition` holds.
void Require(bool condition, const char* broken)
{
    if (!condition) {
        std::fprintf(stderr, "key decoder: %s\n", broken);
        std::abort();
    }
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The length of the whole cursor position report `bytes` begin with, at most 32, or 0; its numbers
// go to `row` and `column` (saturated as the decoder keeps them).
std::size_t WholeReport(std::string_view bytes, int& row, int& column)
{
    if (bytes.substr(0, 2) != "\x1b[") {
        return 0;
    }
    std::size_t at = 2;
    int numbers[2] = {0, 0};
    const char ends[2] = {';', 'R'};
    for (int i = 0; i < 2; ++i) {
        std::size_t first = at;
        while (at < bytes.size() && IsDigit(bytes[at])) {
            numbers[i] = std::min(numbers[i] * 10 + (bytes[at] - '0'), 9999);
            ++at;
        }
        if (at == first || at >= bytes.size() || bytes[at] != ends[i]) {
            return 0;
        }
        ++at;
    }
    // Longer, it is garbage to the decoder.
    if (at > GarbageBytes) {
        return 0;
    }
    row = numbers[0];
    column = numbers[1];
    return at;
}

// Whether `bytes` are a report's beginning: ESC, ESC [, digits, a ';', digits, no 'R' yet.
bool ReportBeginning(std::string_view bytes)
{
    if (bytes.empty() || bytes[0] != '\x1b') {
        return false;
    }
    if (bytes.size() == 1) {
        return true;
    }
    if (bytes[1] != '[') {
        return false;
    }
    std::size_t at = 2;
    std::size_t digits = 0;
    while (at < bytes.size() && IsDigit(bytes[at])) {
        ++at;
        ++digits;
    }
    if (at < bytes.size() && bytes[at] == ';' && digits > 0) {
        ++at;
        while (at < bytes.size() && IsDigit(bytes[at])) {
            ++at;
        }
    }
    return at == bytes.size();
}

// What a run of decoding gave.
struct Outcome {
    std::vector<std::uint16_t> Keys;
    int Reports = 0;
    std::string Left;
    bool Garbage = false;  // a sequence of 32 bytes or more was dropped
    bool operator==(const Outcome&) const = default;
};

// The tty side's buffer and the decoder's use of it. Each byte is marked with the answer it
// belongs to (0 for keys).
struct Decoder {
    std::string Input;
    std::vector<int> AnswerOf;
    bool Owed = false;
    int OwedAnswer = 0;  // the answer the owed report is, 0 for one that never comes
    Outcome Result;

    void Add(std::string_view bytes, int answer)
    {
        Input.append(bytes);
        AnswerOf.insert(AnswerOf.end(), bytes.size(), answer);
    }

    // Whether bytes 0..used-1 hold a byte of the answer owed.
    bool TouchesOwedAnswer(std::size_t used) const
    {
        for (std::size_t i = 0; i < used; ++i) {
            if (Owed && OwedAnswer != 0 && AnswerOf[i] == OwedAnswer) {
                return true;
            }
        }
        return false;
    }

    // Whether a dropped sequence holds an ESC that starts another. A device control string
    // (ESC P, a parameter byte) ends with ESC \, and one that input falls quiet in may end in
    // the ESC of that ending while no report is owed (an owed one is checked above).
    bool TakesNextEscape(std::string_view used, bool quiet) const
    {
        bool control_string =
            used.size() >= 3 && used[1] == 'P' && used[2] >= 0x30 && used[2] <= 0x3F;
        for (std::size_t at = used.find('\x1b', 1); at != std::string_view::npos;
             at = used.find('\x1b', at + 1)) {
            bool terminator = control_string && at + 1 < used.size() && used[at + 1] == '\\';
            bool cut_terminator = control_string && quiet && !Owed && at + 1 == used.size();
            if (!terminator && !cut_terminator) {
                return true;
            }
            ++at;
        }
        return false;
    }

    void Decode(bool quiet)
    {
        // While an answer is owed the host waits half a second for quiet, by when the answer
        // is overdue; what the decoder promises is that an ESC still alone then is the Escape
        // key. So an owed answer cut right after its ESC meets no quiet spell here.
        while (!Input.empty()) {
            if (quiet && Owed && OwedAnswer != 0 && Input == "\x1b" && AnswerOf[0] == OwedAnswer) {
                return;
            }
            DecodeResult result = DecodeKey(Input, quiet, Owed);
            if (result.Status == DecodeStatus::NeedMore) {
                Require(result.Used == 0, "more needed, yet bytes used");
                Require(!quiet || (Owed && ReportBeginning(Input)),
                        "bytes other than an owed answer's beginning wait out a quiet spell");
                return;
            }
            Require(result.Used >= 1 && result.Used <= Input.size(),
                    "a result uses no bytes or more than there are");
            std::string_view used = std::string_view(Input).substr(0, result.Used);
            if (result.Status == DecodeStatus::Report) {
                int row = 0;
                int column = 0;
                Require(Owed && WholeReport(used, row, column) == used.size(),
                        "a report taken that is not owed or not ESC [ row ; column R");
            }
            if (TouchesOwedAnswer(result.Used)) {
                // The owed answer, from its first byte to its last, and nothing else.
                Require(result.Status == DecodeStatus::Report,
                        "bytes of the owed answer taken as something else than a report");
                for (std::size_t i = 0; i < result.Used; ++i) {
                    Require(AnswerOf[i] == OwedAnswer,
                            "a report taken of the owed answer and other bytes");
                }
                Require(result.Used == AnswerOf.size() || AnswerOf[result.Used] != OwedAnswer,
                        "a report taken of part of the owed answer");
            }
            if (result.Status == DecodeStatus::Invalid) {
                Require(!TakesNextEscape(used, quiet),
                        "a dropped sequence takes the ESC of the next one");
                Result.Garbage = Result.Garbage || result.Used >= GarbageBytes;
            }
            if (result.Status == DecodeStatus::Key) {
                Result.Keys.push_back(result.Key);
            }
            if (result.Status == DecodeStatus::Report) {
                Owed = false;
                ++Result.Reports;
            }
            Input.erase(0, result.Used);
            AnswerOf.erase(AnswerOf.begin(), AnswerOf.begin() + static_cast<long>(result.Used));
        }
    }

    Outcome Finish()
    {
        Decode(true);
        Result.Left = Input;
        return Result;
    }
};

// Decodes `bytes` in the pieces given, without quiet spells but at the end.
Outcome DecodeInPieces(const std::vector<std::string>& pieces, bool owed)
{
    Decoder decoder;
    decoder.Owed = owed;
    for (const std::string& piece : pieces) {
        decoder.Add(piece, 0);
        decoder.Decode(false);
    }
    return decoder.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const std::uint8_t* next = data + 1;
    const std::uint8_t* end = data + size;
    Decoder reads;
    reads.Owed = (data[0] & 1) != 0;
    // The same bytes as they arrived, in reads, for the replays.
    std::vector<std::string> pieces(1);
    std::string answer;           // the bytes of the answer under way not yet arrived
    bool answer_started = false;  // some of them have
    int answers = 0;
    bool quiet_spells = false;
    bool given_up = false;
    while (next < end) {
        std::uint8_t header = *next++;
        auto count = static_cast<std::size_t>(header & 0x1F);
        bool more = (header & 0x20) != 0;
        switch (header >> 6) {
        case 0:
        case 1: {
            std::string bytes;
            if (header >> 6 == 0) {
                // The terminal sends its answer in one go: no key comes inside it.
                if (answer_started) {
                    reads.Add(answer, answers);
                    pieces.back() += answer;
                    answer.clear();
                    answer_started = false;
                }
                count = std::min(count, static_cast<std::size_t>(end - next));
                bytes.assign(reinterpret_cast<const char*>(next), count);
                next += count;
            } else {
                bytes = answer.substr(0, count);
                answer.erase(0, bytes.size());
                answer_started = (answer_started || !bytes.empty()) && !answer.empty();
            }
            reads.Add(bytes, header >> 6 == 0 ? 0 : answers);
            pieces.back() += bytes;
            if (!more) {
                reads.Decode(false);
                pieces.emplace_back();
            }
            break;
        }
        case 2:
            if (header & 0x03) {
                reads.Decode(true);
                quiet_spells = true;
            }
            if (header & 0x04) {
                reads.Owed = false;
                given_up = true;
            }
            break;
        default:
            if (next + 2 <= end && !reads.Owed && answer.empty()) {
                reads.Owed = true;
                reads.OwedAnswer = ++answers;
                answer =
                    "\x1b[" + std::to_string(next[0] + 1) + ";" + std::to_string(next[1] + 1) + "R";
            }
            next += std::min<std::ptrdiff_t>(2, end - next);
            break;
        }
    }
    Outcome split = reads.Finish();
    std::string all;
    for (const std::string& piece : pieces) {
        all += piece;
    }

    // The first whole report anywhere in the bytes is the one found.
    CursorReport found = FindCursorReport(all);
    std::size_t first = all.size();
    int row = 0;
    int column = 0;
    for (std::size_t at = 0; at < all.size(); ++at) {
        if (WholeReport(std::string_view(all).substr(at), row, column) > 0) {
            first = at;
            break;
        }
    }
    Require(found.Found == (first < all.size()),
            "the cursor report search misses a report or finds one that is not there");
    if (found.Found) {
        Require(found.Start == first,
                "the cursor report search finds a later report than the first");
        Require(found.Length == WholeReport(std::string_view(all).substr(first), row, column),
                "the cursor report search gives a wrong length");
        Require(found.Row == row && found.Column == column,
                "the cursor report search gives a wrong row or column");
    }

    // The same bytes whole and byte by byte, owed as at the start; with no request on the way
    // and no answer given up, the reports come out at the same places.
    if (answers > 1 || given_up || (answers == 1 && (data[0] & 1) != 0)) {
        return 0;
    }
    bool owed = (data[0] & 1) != 0 || answers == 1;
    Outcome whole = DecodeInPieces({all}, owed);
    std::vector<std::string> bytes;
    for (char byte : all) {
        bytes.emplace_back(1, byte);
    }
    Outcome one_by_one = DecodeInPieces(bytes, owed);
    if (whole.Garbage || one_by_one.Garbage) {
        return 0;
    }
    Require(whole == one_by_one, "the bytes decoded whole and byte by byte differ");
    if (!quiet_spells && !split.Garbage && answers == 0) {
        Require(whole == DecodeInPieces(pieces, owed),
                "the bytes decoded whole and in their reads differ");
    }

    return 0;
}
