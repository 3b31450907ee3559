#include "host/terminal/TerminalProbe.h"

#include "host/terminal/Charset.h"
#include "host/terminal/KeyDecoder.h"

#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace {

// Writes `bytes`, which end in a cursor position request, and waits a bounded time for the
// report; Found is false when none came.
CursorReport AskCursorPosition(TtyOutput& out, std::string& input, LinkPace& pace,
                               std::string_view bytes)
{
    constexpr long long AnswerNs = 300'000'000LL;
    out.Append(bytes);
    out.Flush();
    long long deadline = NowNs() + AnswerNs;
    for (long long now = NowNs(); now < deadline; now = NowNs()) {
        CursorReport report = FindCursorReport(input);
        if (report.Found) {
            pace.TookRequest(now - out.LastWriteStartNs);
            input.erase(report.Start, report.Length);
            return report;
        }
        ReadTty(input, static_cast<int>((deadline - now) / 1'000'000LL) + 1);
    }
    return {};
}

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG). A locale that is not
// installed is taken by its name, which still says what the user meant.
std::string LocaleCharset()
{
    locale_t locale = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (locale == nullptr) {
        return std::string(CharsetOfLocaleName(
            LocaleName(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"))));
    }
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
}

}  // namespace

// First whether the terminal takes UTF-8 (Charset.h). Then how wide it draws a box-drawing
// glyph: one is written at the start of a row and the cursor position is asked for. A
// terminal that draws East Asian ambiguous characters wide (a CJK setting) puts the cursor in
// column 3; the frames then place every glyph after a box or block glyph explicitly, so the
// rows keep their shape. A terminal that does not answer is taken as drawing them one cell
// wide, and is not asked twice.
TerminalAnswers ProbeTerminal(TtyOutput& out, std::string& input, LinkPace& pace)
{
    CursorReport utf8 = AskCursorPosition(out, input, pace, Utf8Probe);
    std::string charset = utf8.Found ? std::string() : LocaleCharset();
    Utf8Verdict verdict = JudgeUtf8(utf8, IsUtf8Charset(charset));
    if (verdict != Utf8Verdict::Takes) {
        RefuseToStart(Utf8RefusalLine(verdict, charset));
    }
    TerminalAnswers answers;
    if (!utf8.Found) {
        answers.Unanswered = 1;
        return answers;
    }
    answers.AnswersReports = true;
    CursorReport box = AskCursorPosition(out, input, pace, "\x1b[2;1H\xe2\x94\x80\x1b[6n");
    answers.AmbiguousWide = box.Found && box.Column >= 3;
    answers.Unanswered = box.Found ? 0 : 1;
    return answers;
}
