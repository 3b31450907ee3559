#pragma once

// Whether the terminal takes UTF-8, decided before anything is drawn. The host writes a
// two-byte UTF-8 character at the start of a row and asks where the cursor went: a UTF-8
// terminal draws one character and the cursor ends in column 2; an 8-bit terminal draws each
// byte as a character of its own and the cursor ends in column 3. The locale is asked only
// when the terminal does not answer, because it is a hint that can be wrong either way (a
// UTF-8 terminal with LANG unset, a Latin-1 xterm started from a UTF-8 shell). No I/O here.

#include "host/terminal/KeyDecoder.h"

#include <string>
#include <string_view>

// ç (U+00E7, C3 A7) at row 2, column 1, then a cursor position request. ç is East Asian
// Neutral, so a terminal set to draw ambiguous characters wide still draws it one cell wide;
// in Latin-1 its bytes are two printable letters (Ã§), not C1 controls.
inline constexpr std::string_view Utf8Probe = "\x1b[2;1H\xc3\xa7\x1b[6n";

enum class Utf8Verdict {
    Takes,            // the terminal said so, or did not answer and the locale is UTF-8
    TerminalRefuses,  // the terminal drew the two bytes as two characters (or not at all)
    LocaleRefuses,    // no answer, and the locale's character set is not UTF-8
};

// `report` is the terminal's answer to Utf8Probe (Found false when none came in time);
// `locale_utf8` what the locale says, used only without an answer.
Utf8Verdict JudgeUtf8(const CursorReport& report, bool locale_utf8);

// The locale name the C library would use for LC_CTYPE: LC_ALL, else LC_CTYPE, else LANG,
// skipping unset and empty ones; "C" when none is set. Arguments may be null.
std::string_view LocaleName(const char* lc_all, const char* lc_ctype, const char* lang);

// The character set a locale name spells out ("en_US.UTF-8@euro" gives "UTF-8"), for a locale
// that is not installed; "ANSI_X3.4-1968" (ASCII) when the name has none, as for "C".
std::string_view CharsetOfLocaleName(std::string_view name);

// True for the spellings of UTF-8 that locales use: UTF-8, utf8, UTF8, in any case.
bool IsUtf8Charset(std::string_view charset);

// The line that tells the user why vesk does not start and how to mend it; `charset` is the
// locale's character set, shown for LocaleRefuses.
std::string Utf8RefusalLine(Utf8Verdict verdict, std::string_view charset);
