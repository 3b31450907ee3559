/*
 * Plain decisions on values and strings, with no state kept between calls. JudgeUtf8 combines a
 * cursor report with a locale flag, and IsUtf8Charset can produce such a flag from the text
 * CharsetOfLocaleName cuts out of a name picked by LocaleName. Utf8RefusalLine then turns the
 * verdict into text, which is empty when there is nothing to refuse.
 */
#include "host/terminal/Charset.h"

#include <cctype>

namespace {

// Where the cursor ends when ç was drawn as one character, 1-based.
constexpr int OneCharacterColumn = 2;

}  // namespace

Utf8Verdict JudgeUtf8(const CursorReport& report, bool locale_utf8)
{
    if (report.Found) {
        // Any column but 2 refuses, not just 3, even when the locale is UTF-8.
        return report.Column == OneCharacterColumn ? Utf8Verdict::Takes
                                                   : Utf8Verdict::TerminalRefuses;
    }
    return locale_utf8 ? Utf8Verdict::Takes : Utf8Verdict::LocaleRefuses;
}

// The result views the chosen argument's own bytes, so it is valid only as long as that string is.
std::string_view LocaleName(const char* lc_all, const char* lc_ctype, const char* lang)
{
    for (const char* name : {lc_all, lc_ctype, lang}) {
        if (name != nullptr && *name != '\0') {
            return name;
        }
    }
    return "C";
}

std::string_view CharsetOfLocaleName(std::string_view name)
{
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) {
        return "ANSI_X3.4-1968";
    }
    std::string_view charset = name.substr(dot + 1);
    // Without an '@' find gives npos, and substr then keeps everything after the dot.
    return charset.substr(0, charset.find('@'));
}

bool IsUtf8Charset(std::string_view charset)
{
    std::string letters;
    for (char c : charset) {
        if (c != '-') {
            // tolower is undefined for negative values, which bytes above 7Fh are where char is
            // signed.
            letters += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return letters == "utf8";
}

std::string Utf8RefusalLine(Utf8Verdict verdict, std::string_view charset)
{
    switch (verdict) {
    case Utf8Verdict::Takes: return "";
    case Utf8Verdict::TerminalRefuses:
        return "vesk: the terminal does not take UTF-8 (it drew a 2-byte character as 2); start "
               "it in a UTF-8 locale (e.g. LANG=C.UTF-8) or in its UTF-8 mode (e.g. xterm +lc -u8)";
    case Utf8Verdict::LocaleRefuses:
        return "vesk: the terminal did not say whether it takes UTF-8 and the locale's character "
               "set is " +
               std::string(charset) +
               "; use a UTF-8 terminal with a UTF-8 locale (e.g. LANG=C.UTF-8)";
    }
    return "";
}
