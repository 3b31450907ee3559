#include "host/terminal/TerminalKind.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// What terminals answered the identity requests, as read from their ptys (xterm 379, kitty
// 0.26.5, xfce4-terminal on VTE 0.70.6, st 0.9, tmux 3.3a), and what each is then taken for.
TEST(TerminalKindTest, TheAnswersNameTheTerminalAndWhatItClearsCellsWith)
{
    struct Case {
        const char* What;
        std::string Answers;  // to ESC [ > 0 q, ESC [ > c, then a key typed
        TerminalKind Kind;
        bool Erased;
        bool ScrolledIn;
    };
    const Case cases[] = {
        {                             "xterm",     "\x1bP>|XTerm(379)\x1b\\\x1b[>41;379;0cx",TerminalKind::Xterm,  true,  true                                                                                             },
        {                             "kitty", "\x1bP>|kitty(0.26.5)\x1b\\\x1b[>1;4000;26cx",   TerminalKind::Kitty,  true, false},
        {                               "VTE",                           "\x1b[>65;7006;1cx",     TerminalKind::Vte,  true,  true},
        {                              "tmux",        "\x1bP>|tmux 3.3a\x1b\\\x1b[>84;0;0cx",    TerminalKind::Tmux, false, false},
        {   "st: the primary attributes only",                                   "\x1b[?6cx", TerminalKind::Unknown, false, false},
        {                         "no answer",                                           "x", TerminalKind::Unknown, false, false},
        {"another terminal that names itself",  "\x1bP>|foot(1.13.1)\x1b\\\x1b[>1;11301;0cx",
         TerminalKind::Unknown, false, false                                                                                     },
        {            "a VT525 that is no VTE",                             "\x1b[>65;20;0cx", TerminalKind::Unknown, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::string input = c.Answers;
        std::string version;
        std::string secondary;
        TakeIdentityAnswers(input, version, secondary);
        EXPECT_EQ(input, "x") << "the key typed is kept, the answers taken out";
        TerminalKind kind = IdentifyTerminal(version, secondary);
        EXPECT_EQ(kind, c.Kind) << version << " / " << secondary;
        ClearedCells cleared = ClearedCellsOf(kind);
        EXPECT_EQ(cleared.ErasedInBackground, c.Erased);
        EXPECT_EQ(cleared.ScrolledInBackground, c.ScrolledIn);
    }
}

// Answers come in among keys and cursor reports, and may be cut by a read: what is not whole
// yet stays in the input for the next read.
TEST(TerminalKindTest, OnlyWholeAnswersAreTakenOut)
{
    std::string input = "a\x1b[2;2R\x1bP>|XTerm(379)\x1b\\b\x1b[>41;379;0";
    std::string version;
    std::string secondary;
    TakeIdentityAnswers(input, version, secondary);
    EXPECT_EQ(version, "XTerm(379)");
    EXPECT_EQ(secondary, "");
    EXPECT_EQ(input, "a\x1b[2;2Rb\x1b[>41;379;0");
    input += "c";
    TakeIdentityAnswers(input, version, secondary);
    EXPECT_EQ(secondary, "41;379;0");
    EXPECT_EQ(input, "a\x1b[2;2Rb");

    input = "\x1bP>|kitty(0.26";
    TakeIdentityAnswers(input, version, secondary);
    EXPECT_EQ(input, "\x1bP>|kitty(0.26");
    input += ".5)\x1b\\";
    TakeIdentityAnswers(input, version, secondary);
    EXPECT_EQ(version, "kitty(0.26.5)");
    EXPECT_EQ(input, "");
}

}  // namespace
