#include "host/terminal/KeyDecoder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t Scan(std::uint8_t scan_code)
{
    return static_cast<std::uint16_t>(scan_code << 8);
}

constexpr std::uint16_t Char(std::uint8_t code, std::uint8_t scan_code)
{
    return static_cast<std::uint16_t>(code | scan_code << 8);
}

// A piece of input that stands for input going quiet for the Escape time-out, which while an
// answer is owed does not yet make a lone Escape a key; and one quiet for the longer time-out
// the tty side waits while an answer is owed.
const std::string Quiet = "(quiet)";
const std::string LongQuiet = "(long quiet)";

// What the tty side does: bytes come in pieces, as reads deliver them, or a Quiet. With
// `reports`, a cursor position report is owed until one comes, and `reports` counts them.
std::vector<std::uint16_t> Feed(const std::vector<std::string>& pieces, int* reports = nullptr)
{
    std::vector<std::uint16_t> keys;
    std::string queue;
    bool owed = reports != nullptr;
    auto decode = [&](bool quiet) {
        while (!queue.empty()) {
            DecodeResult result = DecodeKey(queue, quiet, owed);
            if (result.Status == DecodeStatus::NeedMore) {
                // Only the start of an owed answer waits out the quiet.
                EXPECT_FALSE(quiet && !owed) << "still waiting for more after a time-out";
                return;
            }
            EXPECT_GT(result.Used, 0u);
            if (result.Status == DecodeStatus::Key) {
                keys.push_back(result.Key);
            }
            if (result.Status == DecodeStatus::Report) {
                EXPECT_TRUE(owed) << "a report taken that was not asked for";
                owed = false;
                ++*reports;
            }
            queue.erase(0, result.Used);
        }
    };
    for (const std::string& piece : pieces) {
        if (piece == Quiet) {
            decode(!owed);
        } else if (piece == LongQuiet) {
            decode(true);
        } else {
            queue += piece;
            decode(false);
        }
    }
    return keys;
}

struct KeyCase {
    const char* What;
    std::vector<std::string> Pieces;
    std::vector<std::uint16_t> Keys;
};

// Byte strings as the terminals named send them (xterm and tmux forms first, then rxvt,
// the Linux console, PuTTY), and how the decoder must cope with the way they arrive.
// clang-format off
const std::vector<KeyCase> KeyCases = {
    {"xterm Up", {"\x1b[A"}, {Scan(72)}},
    {"xterm Down, Right, Left", {"\x1b[B\x1b[C\x1b[D"}, {Scan(80), Scan(77), Scan(75)}},
    {"DECCKM Up", {"\x1bOA"}, {Scan(72)}},
    {"Shift+Up folds to Up", {"\x1b[1;2A"}, {Scan(72)}},
    {"Ctrl+Up", {"\x1b[1;5A"}, {Scan(141)}},
    {"Alt+Up", {"\x1b[1;3A"}, {Scan(152)}},
    {"xterm Home and End", {"\x1b[H\x1b[F"}, {Scan(71), Scan(79)}},
    {"DECCKM Home and End", {"\x1bOH\x1bOF"}, {Scan(71), Scan(79)}},
    {"tmux Home and End", {"\x1b[1~\x1b[4~"}, {Scan(71), Scan(79)}},
    {"rxvt Home and End", {"\x1b[7~\x1b[8~"}, {Scan(71), Scan(79)}},
    {"PgUp and PgDn", {"\x1b[5~\x1b[6~"}, {Scan(73), Scan(81)}},
    {"Ctrl+PgDn", {"\x1b[6;5~"}, {Scan(118)}},
    {"Insert and Delete", {"\x1b[2~\x1b[3~"}, {Scan(82), Scan(83)}},
    {"F1..F4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {Scan(59), Scan(60), Scan(61), Scan(62)}},
    {"F5..F12", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {Scan(63), Scan(64), Scan(65), Scan(66), Scan(67), Scan(68), Scan(133), Scan(134)}},
    {"Shift+F1 and Ctrl+F3", {"\x1b[1;2P\x1b[1;5R"}, {Scan(84), Scan(96)}},
    {"Alt+F10", {"\x1b[21;3~"}, {Scan(113)}},
    {"rxvt Alt+F10", {"\x1b\x1b[21~"}, {Scan(113)}},
    {"rxvt Alt+Up", {"\x1b\x1b[A"}, {Scan(152)}},
    {"rxvt F1 and Shift+F3", {"\x1b[11~\x1b[25~"}, {Scan(59), Scan(86)}},
    {"rxvt Shift+Home, Ctrl+PgUp, Ctrl+Shift+End", {"\x1b[7$\x1b[5^\x1b[8@"}, {Scan(71), Scan(132), Scan(117)}},
    {"rxvt Shift+F11", {"\x1b[23$"}, {Scan(135)}},
    {"rxvt Shift+Up and Ctrl+Up", {"\x1b[a\x1bOa"}, {Scan(72), Scan(141)}},
    {"Linux console F1 and F5", {"\x1b[[A\x1b[[E"}, {Scan(59), Scan(63)}},
    {"Shift+Tab, xterm and Linux", {"\x1b[Z\x1b\t"}, {Scan(15), Scan(15)}},
    {"Enter as CR and as LF", {"\r\n"}, {Char(13, 28), Char(13, 28)}},
    {"Backspace as DEL and BS", {"\x7f\b"}, {Char(8, 14), Char(8, 14)}},
    {"Tab", {"\t"}, {Char(9, 15)}},
    {"Ctrl-C", {"\x03"}, {Char(3, 46)}},
    {"letters keep their code", {"Pa "}, {Char('P', 25), Char('a', 30), Char(' ', 57)}},
    {"Alt+x", {"\x1bx"}, {Scan(45)}},
    {"Alt+1", {"\x1b" "1"}, {Scan(120)}},

    {"lone Escape once quiet", {"\x1b", Quiet}, {Char(27, 1)}},
    {"no Escape before quiet", {"\x1b"}, {}},
    {"Escape, quiet, then a letter", {"\x1b", Quiet, "q"}, {Char(27, 1), Char('q', 16)}},
    {"two Escapes", {"\x1b\x1b", Quiet}, {Char(27, 1), Char(27, 1)}},
    {"Escape then an arrow, apart", {"\x1b", Quiet, "\x1b[A"}, {Char(27, 1), Scan(72)}},
    {"arrow split after ESC", {"\x1b", "[A"}, {Scan(72)}},
    {"arrow split after CSI", {"\x1b[", "1;5A"}, {Scan(141)}},
    {"arrow split in every byte", {"\x1b", "[", "2", "1", ";", "3", "~"}, {Scan(113)}},
    {"Linux F2 split", {"\x1b[", "[", "B"}, {Scan(60)}},
    {"wheel burst of three arrows", {"\x1b[B\x1b[B\x1b[B"}, {Scan(80), Scan(80), Scan(80)}},
    {"burst split mid-sequence", {"\x1b[A\x1b", "[A\x1bO", "A"}, {Scan(72), Scan(72), Scan(72)}},
    {"ESC [ alone then quiet", {"\x1b[", Quiet}, {Char(27, 1), Char('[', 26)}},

    {"device attributes reply dropped", {"\x1b[?1;2cx"}, {Char('x', 45)}},
    {"mode report dropped", {"\x1b[?2026;2$y\x1b[A"}, {Scan(72)}},
    {"secondary attributes reply dropped", {"\x1b[>1;4000;26cx"}, {Char('x', 45)}},
    {"late version report dropped", {"\x1bP>|kitty(0.26.5)\x1b\\\x1b[B"}, {Scan(80)}},
    {"version report in pieces dropped", {"\x1bP", ">|XTe", "rm(379)\x1b", "\\", Quiet, "y"}, {Char('y', 21)}},
    {"version report cut by quiet dropped", {"\x1bP>|XTerm(3", Quiet, "y"}, {Char('y', 21)}},
    {"version report cut by a key", {"\x1bP>|XT\x1b[A"}, {Scan(72)}},
    {"overlong string cut by a key", {"\x1bP>|" + std::string(252, 'x') + "\x1b", "[B"}, {Scan(80)}},
    {"Alt+P once quiet", {"\x1bP", Quiet}, {Scan(25)}},
    {"Alt+P then a letter", {"\x1bPq"}, {Scan(25), Char('q', 16)}},
    {"cursor position report dropped", {"\x1b[12;40R"}, {}},
    {"unknown number dropped", {"\x1b[99~\x1b[200~z"}, {Char('z', 44)}},
    {"unknown SS3 dropped", {"\x1bOZ\x1b[B"}, {Scan(80)}},
    {"unknown Linux key dropped", {"\x1b[[Z\x1b[B"}, {Scan(80)}},
    {"unfinished sequence dropped once quiet", {"\x1b[1;5", Quiet, "y"}, {Char('y', 21)}},
    {"sequence cut by another", {"\x1b[1\x1b[B"}, {Scan(80)}},
    {"SS3 cut by another", {"\x1bO\x1b[H", "\x1bO5\x1b[B"}, {Scan(71), Scan(80)}},
    {"Linux key cut by another", {"\x1b[[\x1b[B"}, {Scan(80)}},
    {"UTF-8 text dropped whole", {"\xc3", "\xa9", "\xe2\x82\xac"}, {}},
    {"overlong garbage dropped", {"\x1b[" + std::string(40, '1')}, {}},
};
// clang-format on

TEST(KeyDecoderTest, DecodesWhatTerminalsSendHoweverItArrives)
{
    for (const KeyCase& key_case : KeyCases) {
        EXPECT_EQ(Feed(key_case.Pieces), key_case.Keys) << key_case.What;
    }
}

// The answer to the request after a frame comes in among keys, cut anywhere by reads and
// by quiet spells; it never reaches the program, and the keys around it are kept whole.
TEST(KeyDecoderTest, TakesTheOwedCursorReportOutOfKeysHoweverItIsSplit)
{
    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::uint16_t> Keys;
        std::size_t ReportEnd;  // past the answer: a quiet spell after it is a key's matter
    };
    const Case cases[] = {
        {                       "between keys", "\x1b[A\x1b[12;40Rq", {Scan(72), Char('q', 16)}, 11},
        {"on row 1, where it reads as Ctrl+F3",    "\x1b[1;5R\x1b[B",                {Scan(80)},  6},
        {              "right after an Escape",      "\x1b\x1b[1;1R",             {Char(27, 1)},  7},
        {                   "before an Escape",    "\x1b[25;80R\x1b",             {Char(27, 1)},  9},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.Bytes.size(); ++cut) {
            std::string head = c.Bytes.substr(0, cut);
            std::string tail = c.Bytes.substr(cut);
            for (bool quiet_between : {false, true}) {
                if (quiet_between && cut > c.ReportEnd) {
                    continue;
                }
                SCOPED_TRACE(std::string(c.What) + ", cut at " + std::to_string(cut) +
                             (quiet_between ? " with quiet" : ""));
                std::vector<std::string> pieces = {head};
                if (quiet_between) {
                    pieces.push_back(Quiet);
                }
                pieces.insert(pieces.end(), {tail, LongQuiet});
                int reports = 0;
                EXPECT_EQ(Feed(pieces, &reports), c.Keys);
                EXPECT_EQ(reports, 1);
            }
        }
        std::vector<std::string> bytes_apart;
        for (char byte : c.Bytes) {
            bytes_apart.push_back(std::string(1, byte));
        }
        bytes_apart.push_back(LongQuiet);
        int reports = 0;
        EXPECT_EQ(Feed(bytes_apart, &reports), c.Keys) << c.What << ", byte by byte";
        EXPECT_EQ(reports, 1) << c.What;
    }
}

TEST(KeyDecoderTest, AnAnswersStartWaitsForItsRestOnlyWhileOneIsOwed)
{
    // Past its Escape, the start of an answer waits however quiet input is.
    for (const char* start : {"\x1b[", "\x1b[1", "\x1b[12;", "\x1b[12;4"}) {
        EXPECT_EQ(DecodeKey(start, true, true).Status, DecodeStatus::NeedMore) << start + 1;
        EXPECT_NE(DecodeKey(start, true, false).Status, DecodeStatus::NeedMore) << start + 1;
    }
    // A lone Escape is the key once quiet (the tty side waits longer for that quiet while
    // an answer is owed), owed or not.
    for (bool owed : {true, false}) {
        EXPECT_EQ(DecodeKey("\x1b", false, owed).Status, DecodeStatus::NeedMore);
        DecodeResult quiet = DecodeKey("\x1b", true, owed);
        EXPECT_EQ(quiet.Status, DecodeStatus::Key);
        EXPECT_EQ(quiet.Key, Char(27, 1));
    }
    // A report nobody waits for is no key either, except where it is one.
    EXPECT_EQ(DecodeKey("\x1b[12;40R", false, false).Status, DecodeStatus::Invalid);
    EXPECT_EQ(DecodeKey("\x1b[1;5R", false, false).Key, Scan(96));
    // A string that input falls quiet in just after an ESC: with an answer owed, that ESC may
    // be the answer's, not the string's ending.
    int reports = 0;
    EXPECT_TRUE(Feed({"\x1bP>|XTerm(379)\x1b", Quiet, "[5;1R", Quiet}, &reports).empty());
    EXPECT_EQ(reports, 1);
}

// Every row of tests/data/keys.tsv: terminal, key, modifiers, bytes (with \xNN, \r, \t), PC code
// ("0 72" for an extended key, "13" for a character).
std::string Unescape(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 >= text.size()) {
            bytes += text[i];
            continue;
        }
        char kind = text[++i];
        if (kind == 'x') {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            bytes += kind == 'r' ? '\r' : kind == 't' ? '\t' : kind == 'n' ? '\n' : kind;
        }
    }
    return bytes;
}

TEST(KeyDecoderTest, DecodesEveryRowOfTheTableOfKeyForms)
{
    std::ifstream table(VESK_SOURCE_DIR "/tests/data/keys.tsv");
    ASSERT_TRUE(table) << "cannot read " VESK_SOURCE_DIR "/tests/data/keys.tsv";
    std::string line;
    int rows = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string terminal, key, modifiers, bytes, code;
        std::getline(fields, terminal, '\t');
        std::getline(fields, key, '\t');
        std::getline(fields, modifiers, '\t');
        std::getline(fields, bytes, '\t');
        std::getline(fields, code, '\t');
        std::istringstream numbers(code);
        int first = 0;
        int second = -1;
        numbers >> first >> second;
        // PuTTY's Ctrl+arrow is the application-mode arrow of every other terminal; the
        // plain arrow is the useful reading.
        if (terminal == "putty" && modifiers == "ctrl" && bytes.starts_with("\\x1bO")) {
            continue;
        }
        std::vector<std::uint16_t> keys = Feed({Unescape(bytes), Quiet});
        std::string what = terminal + " " + key + " " + modifiers + " " + bytes;
        ASSERT_EQ(keys.size(), 1u) << what;
        if (second >= 0) {
            EXPECT_EQ(keys[0], Scan(static_cast<std::uint8_t>(second))) << what;
        } else {
            EXPECT_EQ(keys[0] & 0xFF, first) << what;
        }
        ++rows;
    }
    EXPECT_GT(rows, 0);
}

}  // namespace

TEST(KeyDecoderTest, FindsACursorReportAmongKeys)
{
    struct Case {
        const char* name;
        std::string bytes;
        bool found;
        std::size_t start, length;
        int row, column;
    };
    const Case cases[] = {
        {           "alone",        "\x1b[2;3R",  true, 0, 6,  2, 3},
        {     "after a key", "\x1b[A\x1b[12;1R",  true, 3, 7, 12, 1},
        {         "cut off",          "\x1b[2;", false, 0, 0,  0, 0},
        {       "no column",          "\x1b[2R", false, 0, 0,  0, 0},
        {"a key, no report",        "\x1b[1;5A", false, 0, 0,  0, 0},
    };
    for (const Case& c : cases) {
        CursorReport report = FindCursorReport(c.bytes);
        EXPECT_EQ(report.Found, c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(report.Start, c.start) << c.name;
            EXPECT_EQ(report.Length, c.length) << c.name;
            EXPECT_EQ(report.Row, c.row) << c.name;
            EXPECT_EQ(report.Column, c.column) << c.name;
        }
    }
}
