#include "host/terminal/KeyDecoder.h"

#include "console/TextConsole.h"

#include <algorithm>
#include <array>

namespace {

constexpr char Escape = '\x1b';
// Longest CSI sequence taken apart; anything longer is dropped as garbage.
constexpr std::size_t MaxSequenceBytes = 32;

constexpr int ShiftBit = 1;
constexpr int AltBit = 2;
constexpr int CtrlBit = 4;

// The PC keyboard's scan codes of the extended keys with each modifier (BIOS INT 16h,
// enhanced codes included), by the key's plain scan code.
struct ScanCodes {
    std::uint8_t Plain, Shift, Ctrl, Alt;
};

// clang-format off
constexpr std::array<ScanCodes, 23> ExtendedKeyCodes = {{
    // Plain          Shift  Ctrl  Alt
    {UpCode,           72,   141,  152},
    {DownCode,         80,   145,  160},
    {LeftCode,         75,   115,  155},
    {RightCode,        77,   116,  157},
    {HomeCode,         71,   119,  151},
    {EndCode,          79,   117,  159},
    {PageUpCode,       73,   132,  153},
    {PageDownCode,     81,   118,  161},
    {InsertCode,       82,   146,  162},
    {DeleteCode,       83,   147,  163},
    {F1Code,           84,    94,  104},
    {F1Code + 1,       85,    95,  105},  // F2
    {F1Code + 2,       86,    96,  106},  // F3
    {F1Code + 3,       87,    97,  107},  // F4
    {F1Code + 4,       88,    98,  108},  // F5
    {F1Code + 5,       89,    99,  109},  // F6
    {F1Code + 6,       90,   100,  110},  // F7
    {F1Code + 7,       91,   101,  111},  // F8
    {F1Code + 8,       92,   102,  112},  // F9
    {F1Code + 9,       93,   103,  113},  // F10
    {F11Code,         135,   137,  139},
    {F12Code,         136,   138,  140},
    {ShiftTabCode,     15,    15,   15},
}};
// clang-format on

// F1 to F10 by number, 1 to 10.
constexpr std::uint8_t FunctionKeyCode(int number)
{
    return static_cast<std::uint8_t>(F1Code + number - 1);
}

// Scan codes of the printable ASCII characters on the US keyboard, from 20h on.
constexpr std::array<std::uint8_t, 95> PrintableScanCodes = {
    57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
    11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
    3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
    41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
    25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41,      // p-z {|}~
};

struct Parsed {
    DecodeStatus Status = DecodeStatus::NeedMore;
    std::size_t Used = 0;
    bool IsExtended = false;
    std::uint8_t ScanCode = 0;  // when IsExtended: the key's plain scan code
    int Modifiers = 0;
    std::uint16_t Key = 0;  // when not IsExtended
};

Parsed Extended(std::uint8_t scan_code, int modifiers, std::size_t used)
{
    Parsed parsed;
    parsed.Status = DecodeStatus::Key;
    parsed.Used = used;
    parsed.IsExtended = true;
    parsed.ScanCode = scan_code;
    parsed.Modifiers = modifiers;
    return parsed;
}

Parsed Plain(std::uint16_t key, std::size_t used)
{
    Parsed parsed;
    parsed.Status = DecodeStatus::Key;
    parsed.Used = used;
    parsed.Key = key;
    return parsed;
}

Parsed Dropped(std::size_t used)
{
    Parsed parsed;
    parsed.Status = DecodeStatus::Invalid;
    parsed.Used = used;
    return parsed;
}

Parsed Waiting()
{
    return Parsed{};
}

// The key of an xterm modifier parameter (1 + Shift 1, Alt 2, Ctrl 4, Meta 8).
int ModifiersOfParameter(int parameter)
{
    return parameter > 1 ? (parameter - 1) & (ShiftBit | AltBit | CtrlBit) : 0;
}

std::uint16_t KeyOf(std::uint8_t scan_code, int modifiers)
{
    const ScanCodes* codes =
        std::find_if(ExtendedKeyCodes.begin(), ExtendedKeyCodes.end(),
                     [scan_code](const ScanCodes& row) { return row.Plain == scan_code; });
    if (codes == ExtendedKeyCodes.end()) {
        return ExtendedKey(scan_code);
    }
    if (modifiers & CtrlBit) {
        return ExtendedKey(codes->Ctrl);
    }
    if (modifiers & AltBit) {
        return ExtendedKey(codes->Alt);
    }
    if (modifiers & ShiftBit) {
        return ExtendedKey(codes->Shift);
    }
    return ExtendedKey(codes->Plain);
}

// A single byte that is not Escape.
Parsed ParseByte(std::string_view bytes, bool input_quiet)
{
    auto byte = static_cast<std::uint8_t>(bytes[0]);
    switch (byte) {
    case '\r':
    case '\n': return Plain(EnterKey, 1);
    case '\b':
    case 0x7F: return Plain(BackspaceKey, 1);
    case '\t': return Plain(TabKey, 1);
    case 0x00: return Plain(ExtendedKey(CtrlTwoCode), 1);
    default: break;
    }
    if (byte >= 0x20 && byte < 0x7F) {
        return Plain(Key(byte, PrintableScanCodes[byte - 0x20]), 1);
    }
    if (byte < 0x20) {
        // Ctrl-A..Ctrl-Z and Ctrl-\ ] ^ _ carry the scan code of their letter key.
        return Plain(Key(byte, PrintableScanCodes[byte + 0x40 - 0x20]), 1);
    }
    // Text beyond ASCII (UTF-8) has no PC key; a whole character is dropped.
    std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    std::size_t present = 1;
    while (present < length && present < bytes.size() &&
           (static_cast<std::uint8_t>(bytes[present]) & 0xC0) == 0x80) {
        ++present;
    }
    if (present < length && present == bytes.size() && !input_quiet) {
        return Waiting();
    }
    return Dropped(present);
}

// The keys that end in `CSI number ~` (and rxvt's $ ^ @ forms).
Parsed NumberedKey(int number, int modifiers, std::size_t used)
{
    switch (number) {
    case 1:
    case 7: return Extended(HomeCode, modifiers, used);
    case 2: return Extended(InsertCode, modifiers, used);
    case 3: return Extended(DeleteCode, modifiers, used);
    case 4:
    case 8: return Extended(EndCode, modifiers, used);
    case 5: return Extended(PageUpCode, modifiers, used);
    case 6: return Extended(PageDownCode, modifiers, used);
    case 23: return Extended(F11Code, modifiers, used);
    case 24: return Extended(F12Code, modifiers, used);
    default: break;
    }
    if (number >= 11 && number <= 15) {
        return Extended(FunctionKeyCode(number - 10), modifiers, used);
    }
    if (number >= 17 && number <= 21) {
        return Extended(FunctionKeyCode(number - 11), modifiers, used);
    }
    // rxvt and the Linux console send Shift+F3..F10 as 25 26 28 29 31 32 33 34.
    constexpr std::array<int, 8> shifted = {25, 26, 28, 29, 31, 32, 33, 34};
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        if (shifted[i] == number) {
            return Extended(FunctionKeyCode(3 + static_cast<int>(i)), modifiers | ShiftBit, used);
        }
    }
    return Dropped(used);
}

// Keys named by a final letter: cursor keys, Home, End, F1..F4.
bool LetterKey(char final_byte, std::uint8_t& scan_code)
{
    switch (final_byte) {
    case 'A': scan_code = UpCode; return true;
    case 'B': scan_code = DownCode; return true;
    case 'C': scan_code = RightCode; return true;
    case 'D': scan_code = LeftCode; return true;
    case 'H': scan_code = HomeCode; return true;
    case 'F': scan_code = EndCode; return true;
    case 'P': scan_code = FunctionKeyCode(1); return true;
    case 'Q': scan_code = FunctionKeyCode(2); return true;
    case 'R': scan_code = FunctionKeyCode(3); return true;
    case 'S': scan_code = FunctionKeyCode(4); return true;
    default: return false;
    }
}

// rxvt's lower-case cursor letters (Shift after CSI, Ctrl after SS3).
bool RxvtCursorKey(char final_byte, std::uint8_t& scan_code)
{
    switch (final_byte) {
    case 'a': scan_code = UpCode; return true;
    case 'b': scan_code = DownCode; return true;
    case 'c': scan_code = RightCode; return true;
    case 'd': scan_code = LeftCode; return true;
    default: return false;
    }
}

// ESC [ ... : parameters 30h-3Fh, intermediates 20h-2Fh, one final byte 40h-7Eh.
Parsed ParseCsi(std::string_view bytes)
{
    if (bytes.size() < 3) {
        return Waiting();
    }
    if (bytes[2] == '[') {
        // The Linux console's F1..F5: ESC [ [ A..E.
        if (bytes.size() < 4) {
            return Waiting();
        }
        if (bytes[3] >= 'A' && bytes[3] <= 'E') {
            return Extended(FunctionKeyCode(1 + bytes[3] - 'A'), 0, 4);
        }
        // An ESC here starts what comes next; it is not this sequence's to drop.
        return Dropped(bytes[3] == '\x1b' ? 3 : 4);
    }
    std::size_t at = 2;
    bool only_digits = true;
    while (at < bytes.size() && bytes[at] >= 0x30 && bytes[at] <= 0x3F) {
        only_digits = only_digits && bytes[at] >= '0' && bytes[at] <= '9';
        ++at;
    }
    std::size_t parameters_end = at;
    // rxvt ends Shift+key with `$`, which is an intermediate byte anywhere else.
    bool rxvt_shift = only_digits && at > 2 && at < bytes.size() && bytes[at] == '$';
    if (!rxvt_shift) {
        while (at < bytes.size() && bytes[at] >= 0x20 && bytes[at] <= 0x2F) {
            ++at;
        }
    }
    if (at >= bytes.size()) {
        return at >= MaxSequenceBytes ? Dropped(at) : Waiting();
    }
    auto final_byte = bytes[at];
    std::size_t used = at + 1;
    if (!rxvt_shift && (final_byte < 0x40 || final_byte > 0x7E)) {
        // Something else cut the sequence short; drop what came of it.
        return Dropped(at);
    }
    std::string_view parameters = bytes.substr(2, parameters_end - 2);
    bool has_intermediates = at > parameters_end && !rxvt_shift;
    if (has_intermediates ||
        (!parameters.empty() && (parameters[0] < '0' || parameters[0] > ';'))) {
        return Dropped(used);  // a reply or a key we do not know
    }
    // Up to two numbers: the key number (default 1) and the modifier parameter.
    std::array<int, 2> numbers = {1, 1};
    std::size_t count = 0;
    int value = -1;
    for (char c : parameters) {
        if (c == ';') {
            if (count < numbers.size() && value >= 0) {
                numbers[count] = value;
            }
            ++count;
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value * 10) + (c - '0');
            if (value > 9999) {
                return Dropped(used);
            }
        } else {
            return Dropped(used);  // sub-parameters: not a key
        }
    }
    if (count < numbers.size() && value >= 0) {
        numbers[count] = value;
    }
    int modifiers = ModifiersOfParameter(numbers[1]);
    std::uint8_t scan_code = 0;
    if (rxvt_shift) {
        return NumberedKey(numbers[0], ShiftBit, used);
    }
    switch (final_byte) {
    case '~': return NumberedKey(numbers[0], modifiers, used);
    case '^': return NumberedKey(numbers[0], CtrlBit, used);
    case '@': return NumberedKey(numbers[0], CtrlBit | ShiftBit, used);
    case 'Z': return Extended(ShiftTabCode, 0, used);
    default: break;
    }
    if (LetterKey(final_byte, scan_code)) {
        // A first parameter other than 1 is a reply, such as a cursor position report.
        return numbers[0] == 1 ? Extended(scan_code, modifiers, used) : Dropped(used);
    }
    if (parameters.empty() && RxvtCursorKey(final_byte, scan_code)) {
        return Extended(scan_code, ShiftBit, used);
    }
    return Dropped(used);
}

// ESC O x, or ESC O modifier x as some terminals send modified F1..F4.
Parsed ParseSs3(std::string_view bytes)
{
    std::size_t at = 2;
    int modifiers = 0;
    if (at < bytes.size() && bytes[at] >= '1' && bytes[at] <= '9') {
        modifiers = ModifiersOfParameter(bytes[at] - '0');
        ++at;
    }
    if (at >= bytes.size()) {
        return Waiting();
    }
    char final_byte = bytes[at];
    std::uint8_t scan_code = 0;
    if (LetterKey(final_byte, scan_code)) {
        return Extended(scan_code, modifiers, at + 1);
    }
    if (RxvtCursorKey(final_byte, scan_code)) {
        return Extended(scan_code, CtrlBit, at + 1);
    }
    if (final_byte == 'M') {
        return Plain(EnterKey, at + 1);  // keypad Enter in application mode
    }
    return Dropped(final_byte == '\x1b' ? at : at + 1);
}

// The Alt+character code, where the PC keyboard has one.
bool AltCharacter(std::uint8_t byte, std::uint16_t& key)
{
    if (byte >= '1' && byte <= '9') {
        key = ExtendedKey(static_cast<std::uint8_t>(120 + byte - '1'));
    } else if (byte == '0') {
        key = ExtendedKey(129);
    } else if (byte == '-') {
        key = ExtendedKey(130);
    } else if (byte == '=') {
        key = ExtendedKey(131);
    } else if (byte > 0x20 && byte < 0x7F) {
        key = ExtendedKey(PrintableScanCodes[byte - 0x20]);
    } else {
        return false;
    }
    return true;
}

Parsed ParseEscape(std::string_view bytes, bool input_quiet, bool report_expected);

// ESC ESC ...: Alt with a sequence key (urxvt, PuTTY), otherwise two Escapes.
Parsed ParseAltSequence(std::string_view bytes, bool input_quiet, bool report_expected)
{
    if (bytes.size() < 3) {
        return input_quiet ? Plain(EscapeKey, 1) : Waiting();
    }
    if (bytes[2] != '[' && bytes[2] != 'O') {
        return Plain(EscapeKey, 1);
    }
    Parsed inner = ParseEscape(bytes.substr(1), input_quiet, report_expected);
    if (inner.Status == DecodeStatus::NeedMore) {
        return inner;
    }
    if (inner.Status == DecodeStatus::Key && inner.IsExtended) {
        inner.Modifiers |= AltBit;
        ++inner.Used;
        return inner;
    }
    return Plain(EscapeKey, 1);
}

// ESC P followed by a parameter byte: a device control string, which only comes as a
// terminal's answer (its version report, ESC P > | text ESC \, may come after the probe gave
// up on it); dropped whole, up to its ESC \. Until its third byte comes it may be Alt+P.
bool ControlStringStart(std::string_view bytes, bool input_quiet)
{
    if (bytes.size() == 2) {
        return !input_quiet;
    }
    return bytes[1] == 'P' && bytes[2] >= 0x30 && bytes[2] <= 0x3F;
}

Parsed ParseControlString(std::string_view bytes, bool input_quiet, bool report_expected)
{
    constexpr std::size_t LongestControlString = 256;
    std::size_t end = bytes.find(Escape, 2);
    if (end != std::string_view::npos && end + 1 < bytes.size()) {
        // A string cut short by another sequence is dropped up to it.
        return bytes[end + 1] == '\\' ? Dropped(end + 2) : Dropped(end);
    }
    // Quiet before its end, or too long: dropped. An Escape last, at a quiet spell, is the
    // start of its terminator and no Escape key, unless a cursor report is owed, which it may
    // begin; one that only comes last in a string grown too long may begin anything.
    if (input_quiet || bytes.size() >= LongestControlString) {
        bool escape_last = end == bytes.size() - 1;
        bool next_begins = escape_last && (report_expected || !input_quiet);
        return Dropped(next_begins ? end : bytes.size());
    }
    return Waiting();
}

Parsed ParseEscape(std::string_view bytes, bool input_quiet, bool report_expected)
{
    if (bytes.size() == 1) {
        return input_quiet ? Plain(EscapeKey, 1) : Waiting();
    }
    char second = bytes[1];
    if (second == '[' || second == 'O') {
        Parsed parsed = second == '[' ? ParseCsi(bytes) : ParseSs3(bytes);
        if (parsed.Status != DecodeStatus::NeedMore || !input_quiet) {
            return parsed;
        }
        // Quiet with the sequence unfinished: ESC [ or ESC O alone were typed keys.
        return bytes.size() == 2 ? Plain(EscapeKey, 1) : Dropped(bytes.size());
    }
    if (second == Escape) {
        return ParseAltSequence(bytes, input_quiet, report_expected);
    }
    if (second == '\t') {
        return Extended(ShiftTabCode, 0, 2);  // the Linux console's Shift+Tab
    }
    if (second == 'P' && ControlStringStart(bytes, input_quiet)) {
        return ParseControlString(bytes, input_quiet, report_expected);
    }
    std::uint16_t key = 0;
    if (AltCharacter(static_cast<std::uint8_t>(second), key)) {
        return Plain(key, 2);
    }
    return Plain(EscapeKey, 1);
}

// How far `bytes` go as a cursor position report: ESC [ row ; column R, each number at least
// one digit.
enum class ReportMatch {
    No,       // they are something else
    Partial,  // they are a report's beginning, up to their end
    Whole,    // they begin with a whole report of `Used` bytes
};

struct ReportScan {
    ReportMatch Match = ReportMatch::No;
    std::size_t Used = 0;
    int Row = 0;
    int Column = 0;
};

ReportScan ScanReport(std::string_view bytes)
{
    constexpr std::string_view Introducer = "\x1b[";
    if (bytes.substr(0, Introducer.size()) != Introducer.substr(0, bytes.size())) {
        return {};
    }
    std::array<int, 2> numbers = {0, 0};
    std::size_t count = 0;
    bool digits = false;
    for (std::size_t at = Introducer.size(); at < bytes.size(); ++at) {
        char c = bytes[at];
        if (at >= MaxSequenceBytes) {
            return {};
        }
        if (c >= '0' && c <= '9') {
            numbers[count] = std::min(numbers[count] * 10 + (c - '0'), 9999);
            digits = true;
        } else if (c == ';' && count == 0 && digits) {
            count = 1;
            digits = false;
        } else if (c == 'R' && count == 1 && digits) {
            return {ReportMatch::Whole, at + 1, numbers[0], numbers[1]};
        } else {
            return {};
        }
    }
    return {ReportMatch::Partial};
}

}  // namespace

DecodeResult DecodeKey(std::string_view bytes, bool input_quiet, bool report_expected)
{
    if (bytes.empty()) {
        return {};
    }
    if (report_expected && bytes[0] == Escape) {
        ReportScan scan = ScanReport(bytes);
        if (scan.Match == ReportMatch::Whole) {
            return {DecodeStatus::Report, 0, scan.Used};
        }
        if (scan.Match == ReportMatch::Partial && bytes.size() == 1 && input_quiet) {
            return {DecodeStatus::Key, EscapeKey, 1};  // quiet long enough to be a typed Escape
        }
        if (scan.Match == ReportMatch::Partial) {
            return {};
        }
        // An Escape typed just before the answer came: ESC ESC [ 1 ; 5 R is no Alt+Ctrl+F3.
        if (ScanReport(bytes.substr(1)).Match == ReportMatch::Whole) {
            return {DecodeStatus::Key, EscapeKey, 1};
        }
    }
    Parsed parsed = bytes[0] == Escape ? ParseEscape(bytes, input_quiet, report_expected)
                                       : ParseByte(bytes, input_quiet);
    DecodeResult result;
    result.Status = parsed.Status;
    result.Used = parsed.Used;
    if (parsed.Status == DecodeStatus::Key) {
        result.Key = parsed.IsExtended ? KeyOf(parsed.ScanCode, parsed.Modifiers) : parsed.Key;
    }
    return result;
}

CursorReport FindCursorReport(std::string_view bytes)
{
    for (std::size_t start = bytes.find("\x1b["); start != std::string_view::npos;
         start = bytes.find("\x1b[", start + 1)) {
        ReportScan scan = ScanReport(bytes.substr(start));
        if (scan.Match == ReportMatch::Whole) {
            return {true, start, scan.Used, scan.Row, scan.Column};
        }
    }
    return {};
}
