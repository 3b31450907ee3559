/*
 * Checks how the host decides whether it may send UTF-8 to a terminal. A cursor report and the
 * locale's answer go into one verdict, a locale's charset is worked out from its name, and a
 * refusing verdict is turned into a line for the user. The tests share no state and need no
 * terminal, since reports and locale names are passed in as plain values.
 */
#include "host/terminal/Charset.h"

#include <gtest/gtest.h>

namespace {

// Only the column differs between cases. A report made with {} stands for a terminal that gave no
// answer.
CursorReport Answer(int column)
{
    return {true, 0, 6, 2, column};
}

TEST(CharsetTest, TheTerminalsAnswerOutweighsTheLocaleAndTheLocaleDecidesWithoutOne)
{
    struct Case {
        const char* What;
        CursorReport Report;
        bool LocaleUtf8;
        Utf8Verdict Verdict;
    };
    // Column 2 alone is accepted, whatever the locale says: 1 means the cursor did not move, 3
    // that it moved a cell too far. The locale flag changes the verdict only in the last two rows.
    const Case cases[] = {
        {          "UTF-8 terminal, UTF-8 locale", Answer(2),  true,           Utf8Verdict::Takes},
        {            "UTF-8 terminal, LANG unset", Answer(2), false,           Utf8Verdict::Takes},
        {   "8-bit terminal under a UTF-8 locale", Answer(3),  true, Utf8Verdict::TerminalRefuses},
        {              "8-bit terminal, C locale", Answer(3), false, Utf8Verdict::TerminalRefuses},
        {"character dropped: cursor did not move", Answer(1),  true, Utf8Verdict::TerminalRefuses},
        {               "no answer, UTF-8 locale",        {},  true,           Utf8Verdict::Takes},
        {                   "no answer, C locale",        {}, false,   Utf8Verdict::LocaleRefuses},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeUtf8(c.Report, c.LocaleUtf8), c.Verdict) << c.What;
    }
}

TEST(CharsetTest, LocaleNameAndItsCharsetAsTheCLibraryReadsThem)
{
    // The first argument that is neither null nor empty wins, and "C" is the fallback when none is
    // left.
    EXPECT_EQ(LocaleName("C", "en_US.UTF-8", "de_DE.UTF-8"), "C");
    EXPECT_EQ(LocaleName("", "en_US.UTF-8", "de_DE"), "en_US.UTF-8");
    EXPECT_EQ(LocaleName(nullptr, nullptr, "de_DE"), "de_DE");
    EXPECT_EQ(LocaleName(nullptr, "", ""), "C");
    struct Case {
        const char* Name;
        const char* Charset;
        bool Utf8;
    };
    // The charset is the text after the dot and before any "@", returned as spelt. A name without
    // a dot gives ANSI_X3.4-1968, even de_DE.
    const Case cases[] = {
        {           "en_US.UTF-8",          "UTF-8",  true},
        {                "C.utf8",           "utf8",  true},
        {      "de_DE.UTF-8@euro",          "UTF-8",  true},
        {"de_DE.ISO-8859-15@euro",    "ISO-8859-15", false},
        {                 "POSIX", "ANSI_X3.4-1968", false},
        {                 "de_DE", "ANSI_X3.4-1968", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CharsetOfLocaleName(c.Name), c.Charset) << c.Name;
        EXPECT_EQ(IsUtf8Charset(CharsetOfLocaleName(c.Name)), c.Utf8) << c.Name;
    }
    // Guards against a match on the "UTF" prefix alone.
    EXPECT_FALSE(IsUtf8Charset("UTF-16"));
}

TEST(CharsetTest, RefusalIsOneLineThatSaysHowToMendIt)
{
    std::string terminal = Utf8RefusalLine(Utf8Verdict::TerminalRefuses, "");
    std::string locale = Utf8RefusalLine(Utf8Verdict::LocaleRefuses, "ANSI_X3.4-1968");
    for (const std::string& line : {terminal, locale}) {
        EXPECT_TRUE(line.starts_with("vesk: ")) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_NE(line.find("LANG=C.UTF-8"), std::string::npos) << line;
    }
    EXPECT_NE(terminal.find("xterm +lc -u8"), std::string::npos) << terminal;
    EXPECT_NE(locale.find("ANSI_X3.4-1968"), std::string::npos) << locale;
}

}  // namespace
