#include "host/terminal/TerminalProbe.h"

#include "host/terminal/Charset.h"
#include "host/terminal/KeyDecoder.h"

#include <array>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <string_view>

namespace {

// How long the terminal has to answer, from the write.
constexpr long long AnswerNs = 300'000'000LL;

// A box-drawing glyph at row 2, column 1, then a cursor position request.
constexpr std::string_view WidthProbe = "\x1b[2;1H\xe2\x94\x80\x1b[6n";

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

// One write asks everything: the terminal's identity, then whether it takes UTF-8
// (Charset.h), then how wide it draws a box-drawing glyph, written at the start of a row
// before a cursor position request. A terminal that draws East Asian ambiguous characters wide
// (a CJK setting) puts the cursor in column 3; the frames then place every glyph after a box
// or block glyph explicitly, so the rows keep their shape. Terminals answer in order, so once
// the second cursor report is in, so is every identity answer the terminal gives. A terminal
// that does not answer in time is taken as drawing box glyphs one cell wide, as not known, and
// is not asked again; an answer that comes later is dropped by the key decoder.
long long SendProbe(TtyOutput& out)
{
    out.Append(IdentityRequests);
    out.Append(Utf8Probe);
    out.Append(WidthProbe);
    out.Flush();
    return out.LastWriteStartNs;
}

TerminalAnswers AwaitProbeAnswers(long long sent_ns, std::string& input, LinkPace& pace)
{
    long long deadline = sent_ns + AnswerNs;
    std::array<CursorReport, 2> reports{};
    std::size_t reports_found = 0;
    std::string version;
    std::string secondary;
    for (long long now = NowNs(); reports_found < reports.size() && now < deadline; now = NowNs()) {
        TakeIdentityAnswers(input, version, secondary);
        CursorReport report = FindCursorReport(input);
        if (report.Found) {
            pace.TookRequest(now - sent_ns);
            input.erase(report.Start, report.Length);
            reports[reports_found++] = report;
            continue;
        }
        ReadTty(input, static_cast<int>((deadline - now) / 1'000'000LL) + 1);
    }
    TakeIdentityAnswers(input, version, secondary);
    const CursorReport& utf8 = reports[0];
    std::string charset = utf8.Found ? std::string() : LocaleCharset();
    Utf8Verdict verdict = JudgeUtf8(utf8, IsUtf8Charset(charset));
    TerminalAnswers answers;
    if (verdict != Utf8Verdict::Takes) {
        answers.Refusal = Utf8RefusalLine(verdict, charset);
    }
    answers.AnswersReports = utf8.Found;
    answers.AmbiguousWide = reports[1].Found && reports[1].Column >= 3;
    answers.Kind = IdentifyTerminal(version, secondary);
    answers.Unanswered = static_cast<int>(reports.size() - reports_found);
    return answers;
}
