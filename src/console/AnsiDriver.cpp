#include "console/AnsiDriver.h"

#include "console/FileServices.h"
#include "console/TextConsole.h"
#include "host/Host.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

namespace {

constexpr std::uint8_t EscapeByte = 0x1B;
constexpr int MaxParameters = 256;      // parameters a sequence keeps; later ones are dropped
constexpr int MaxParameterValue = 255;  // a parameter's value saturates here
constexpr int TabStopColumns = 8;       // DOS's tab stops, every 8 columns

// Where the parser stands in the byte stream. The state persists across write calls, so a
// sequence split over many calls acts as if written in one.
enum class ParseState {
    // Ground: glyphs are drawn; CR, LF, BS and BEL act; ESC goes to Escape.
    Text,
    // After ESC: '[' starts Parameters; any other byte drops the ESC and is taken as Text.
    Escape,
    // After ESC [: digits, ';' between parameters, '=' and '?' ignored, a quote starts a
    // string; any other byte is the final byte. An unknown final byte is drawn (DOS hands it to
    // its ground state), which is why a CR or LF inside a sequence ends it and acts.
    Parameters,
    // Inside "..." or '...': every byte up to the matching quote is one parameter, ESC, CR and
    // LF included. DOS has no way out of an unterminated string; here the end of a section
    // view is one (EndAnsiSequence).
    QuotedString,
};

struct AnsiDriverState {
    ParseState Parse = ParseState::Text;
    // Colours of every glyph, erase and scroll fill the driver makes; the cells never feed
    // back into it.
    std::uint8_t Attribute = StandardAttribute;
    // On: a glyph in column 80 moves the cursor to column 1 of the next row at once (no
    // pending wrap). Off: the cursor stays in column 80 and later glyphs overwrite it.
    bool Wrap = true;
    // The position ESC [ s keeps, 1-based; (1,1) until the first save.
    int SavedColumn = 1;
    int SavedRow = 1;
    // The sequence's parameter values, slot 0 first. Slot 256 is a sink: parameters past the
    // first 256 are parsed into it and never read.
    std::array<std::uint8_t, MaxParameters + 1> Parameters{};
    // The 0-based slot of the parameter being typed, 0..256; the sequence has
    // min(ParameterSlot + 1, 256) parameters.
    int ParameterSlot = 0;
    // The quote byte that ends the string under way, and whether the string has stored a byte
    // yet (its first byte replaces the parameter being typed when the quote began).
    std::uint8_t Quote = 0;
    bool StringStarted = false;
    // DOS's own output column for its tab expansion, kept modulo 8 (0..7). It knows nothing of
    // the cursor: it counts characters written since the last CR, sequence bytes included.
    // It is up to date but for the bytes in UncountedBytes.
    int CookedColumn = 0;
    // Cooked output since the last CR that CookedColumn does not count yet, first
    // UncountedLength bytes. Only a TAB needs the counter, and a CR before it makes counting
    // unnecessary, so the bytes wait here; copying them costs far less than counting them.
    std::array<std::uint8_t, 1024> UncountedBytes{};
    std::size_t UncountedLength = 0;
    // Whether the write under way is cooked; each entry point sets it. TAB and Ctrl-Z never
    // reach DOS's driver in a cooked write (DOS's cooked layer takes them first), so there the
    // parser stops before either, in whatever state, and hands it back to AnsiWriteCooked.
    bool Cooked = false;
    // Rows the screen has scrolled up during the write under way that the TextScreen does not
    // show yet (0..25), and the rows that came in at the bottom, the first one first. Until the
    // end of the write the TextScreen keeps its rows where they were, so a write that scrolls
    // many times moves the screen once (ApplyScrolls).
    int PendingScrolls = 0;
    ScreenCells NewRows{};
};

AnsiDriverState Driver;

// Bytes the Text state draws as they come: all but BEL, BS, LF, CR and ESC. DOS draws even
// NUL, TAB and Ctrl-Z here, as the BIOS shows every byte as its CP437 glyph.
constexpr std::array<bool, 256> IsGlyph = [] {
    std::array<bool, 256> table{};
    table.fill(true);
    for (int control : {'\a', '\b', '\n', '\r', '\x1b'}) {
        table[control] = false;
    }
    return table;
}();

// The same in a cooked write, where TAB and Ctrl-Z are no glyphs but go back to
// AnsiWriteCooked (IsCookedControl).
constexpr std::array<bool, 256> IsCookedGlyph = [] {
    std::array<bool, 256> table = IsGlyph;
    table['\t'] = false;
    table[EndOfFileMark] = false;
    return table;
}();

bool IsCookedControl(std::uint8_t byte)
{
    return byte == '\t' || byte == EndOfFileMark;
}

// How each byte moves DOS's cooked-mode column counter: +1 for a character (20h and up, not
// 7Fh), -1 for BS even in column 0, 0 for other control bytes. CR resets it and is handled
// apart.
constexpr std::array<signed char, 256> CookedColumnStep = [] {
    std::array<signed char, 256> table{};
    for (int byte = 0x20; byte < 256; ++byte) {
        table[byte] = 1;
    }
    table[0x7F] = 0;
    table['\b'] = -1;
    return table;
}();

// Enough spaces for one expanded TAB.
constexpr std::array<std::uint8_t, TabStopColumns> TabSpaces = {' ', ' ', ' ', ' ',
                                                                ' ', ' ', ' ', ' '};

// SGR codes as DOS applies them: attribute := (attribute AND mask) OR value. Codes DOS does not
// know keep the attribute (mask FFh, value 0). ANSI colour n is PC colour n with bits 0 and 2
// swapped (ANSI counts red first, the PC blue first).
struct SgrEffect {
    std::uint8_t Mask = 0xFF;
    std::uint8_t Value = 0x00;
};

constexpr std::array<SgrEffect, 256> SgrEffects = [] {
    std::array<SgrEffect, 256> table{};
    constexpr std::array<std::uint8_t, 8> pc_colour = {0, 4, 2, 6, 1, 5, 3, 7};
    table[0] = {0x00, 0x07};  // normal: light grey on black
    table[1] = {0xFF, 0x08};  // bold: intensity bit
    table[4] = {0xF8, 0x01};  // underline: blue foreground, as on a colour card
    table[5] = {0xFF, 0x80};  // blink bit
    // Reverse and concealed overwrite the colours only: intensity and blink stay.
    table[7] = {0xF8, 0x70};
    table[8] = {0x88, 0x00};
    for (int n = 0; n < 8; ++n) {
        table[30 + n] = {0xF8, pc_colour[n]};
        table[40 + n] = {0x8F, static_cast<std::uint8_t>(pc_colour[n] << 4)};
    }
    return table;
}();

void AssertCursorOnScreen()
{
    assert(Pc.CursorColumn >= 1 && Pc.CursorColumn <= ScreenColumns);
    assert(Pc.CursorRow >= 1 && Pc.CursorRow <= ScreenRows);
}

int ParameterCount()
{
    return std::min(Driver.ParameterSlot + 1, MaxParameters);
}

// Parameter `index` (0-based); a missing one is 0.
int Parameter(int index)
{
    return index < ParameterCount() ? Driver.Parameters[index] : 0;
}

// The first parameter as a count or position: 0 means 1.
int FirstParameterOrOne()
{
    return std::max(Parameter(0), 1);
}

// The cell under the cursor. While scrolls are pending, the screen's rows are PendingScrolls
// rows further on in the TextScreen, and those that would be past its end are in NewRows.
std::uint8_t* CursorCell()
{
    int row = Pc.CursorRow - 1 + Driver.PendingScrolls;
    int column_offset = (Pc.CursorColumn - 1) * 2;
    if (row < ScreenRows) {
        return Pc.TextScreen.data() + row * RowBytes + column_offset;
    }
    return Driver.NewRows.data() + (row - ScreenRows) * RowBytes + column_offset;
}

// Four cells of `glyph` in `attribute`, as one word laid out as the screen's bytes.
constexpr std::uint64_t FourCells(std::uint8_t glyph, std::uint8_t attribute)
{
    constexpr std::uint64_t first_bytes = 0x0001000100010001u;  // bit 0 of each 16-bit lane
    if constexpr (std::endian::native == std::endian::little) {
        return first_bytes * glyph | first_bytes * attribute << 8;
    } else {
        return first_bytes * glyph << 8 | first_bytes * attribute;
    }
}

// A whole row of blanks in `attribute` at `row`, sixteen cells to a copy (a row is five): the
// row that comes in at the bottom on every scroll.
void FillBlankRow(std::uint8_t* row, std::uint8_t attribute)
{
    const std::uint64_t four = FourCells(BlankCharacter, attribute);
    const std::array<std::uint64_t, 4> sixteen = {four, four, four, four};
    static_assert(RowBytes % sizeof sixteen == 0);
    for (int offset = 0; offset < RowBytes; offset += sizeof sixteen) {
        std::memcpy(row + offset, sixteen.data(), sizeof sixteen);
    }
}

// Brings the TextScreen up to date with the scrolls of this write: the rows that went off the
// top go to the ScrolledOffRows sink in order, the rest move up and the new rows come in below.
void ApplyScrolls()
{
    int scrolled_bytes = Driver.PendingScrolls * RowBytes;
    if (scrolled_bytes == 0) {
        return;
    }
    Driver.PendingScrolls = 0;
    std::uint8_t* screen = Pc.TextScreen.data();
    if (Pc.ScrolledOffRows) {
        Pc.ScrolledOffRows->insert(Pc.ScrolledOffRows->end(), screen, screen + scrolled_bytes);
    }
    std::memmove(screen, screen + scrolled_bytes, ScreenBytes - scrolled_bytes);
    std::memcpy(screen + ScreenBytes - scrolled_bytes, Driver.NewRows.data(), scrolled_bytes);
}

// LF: the cursor one row down, the column kept; on row 25 the screen scrolls up instead, and
// the new bottom row is blanks in the driver's attribute.
void LineFeed()
{
    if (Pc.CursorRow < ScreenRows) {
        ++Pc.CursorRow;
        return;
    }
    if (Driver.PendingScrolls == ScreenRows) {
        ApplyScrolls();
    }
    std::uint8_t* row = Driver.NewRows.data() + Driver.PendingScrolls * RowBytes;
    ++Driver.PendingScrolls;
    FillBlankRow(row, Driver.Attribute);
}

// The cursor has just gone past column 80: on to column 1 of the next row, scrolling from row
// 25, at once (DOS has no pending wrap); with wrap off, back onto column 80.
void PassColumn80()
{
    if (Driver.Wrap) {
        Pc.CursorColumn = 1;
        LineFeed();
    } else {
        Pc.CursorColumn = ScreenColumns;
    }
}

// One glyph at the cursor, for the rare paths (a drawn ESC or unknown final byte).
void PutGlyph(std::uint8_t glyph)
{
    std::uint8_t* cell = CursorCell();
    cell[0] = glyph;
    cell[1] = Driver.Attribute;
    if (++Pc.CursorColumn > ScreenColumns) {
        PassColumn80();
    }
}

constexpr std::uint64_t EveryByte(std::uint8_t byte)
{
    return 0x0101010101010101u * byte;
}

// Bit 7 set in each byte of `word` that is 20h or more, clear in the others: adding 60h to a
// byte's low seven bits carries into bit 7 from 20h on, and bytes from 80h on have it already.
std::uint64_t PrintableBytes(std::uint64_t word)
{
    return (((word & EveryByte(0x7F)) + EveryByte(0x60)) | word) & EveryByte(0x80);
}

std::uint64_t LoadWord(const std::uint8_t* bytes)
{
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// The number of bytes at the start of a word (in memory order) that are 20h or more, 0..8,
// from its PrintableBytes.
int LeadingPrintableBytes(std::uint64_t printable)
{
    std::uint64_t others = ~printable & EveryByte(0x80);
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(others) / 8;
    } else {
        return std::countl_zero(others) / 8;
    }
}

// Four glyphs, the low 32 bits of `glyphs`, one to each 16-bit lane of the result, in its low
// byte: two shifts that each double the spacing.
std::uint64_t SpreadFourGlyphs(std::uint64_t glyphs)
{
    glyphs &= 0xFFFFFFFFu;
    glyphs = (glyphs | glyphs << 16) & 0x0000FFFF0000FFFFu;
    return (glyphs | glyphs << 8) & 0x00FF00FF00FF00FFu;
}

// The eight glyphs of `word` (as LoadWord gives them) as eight cells in `attribute` at `cell`.
// Plain integer work, which every compiler and level builds alike: GCC's -O3 made a
// byte-by-byte copy into 57 instructions, and -O2 into 12.
void StoreEightCells(std::uint8_t* cell, std::uint64_t word, std::uint8_t attribute)
{
    const std::uint64_t attribute_lanes = FourCells(0, attribute);
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    if constexpr (std::endian::native == std::endian::little) {
        first = SpreadFourGlyphs(word) | attribute_lanes;
        second = SpreadFourGlyphs(word >> 32) | attribute_lanes;
    } else {
        first = SpreadFourGlyphs(word >> 32) << 8 | attribute_lanes;
        second = SpreadFourGlyphs(word) << 8 | attribute_lanes;
    }
    std::memcpy(cell, &first, sizeof first);
    std::memcpy(cell + sizeof first, &second, sizeof second);
}

// Draws the glyphs from `next` on, up to the first byte that is no glyph by `is_glyph` (IsGlyph,
// or IsCookedGlyph in a cooked write) or `end`, and returns where it stopped. This is the
// driver's hot loop. Art is mostly runs of glyphs between
// sequences; each piece of a run within one row is looked at 8 bytes at a time: copied whole
// while they are all printable and in the row, then as many as they show to be printable,
// then byte by byte (control bytes drawn as glyphs, and the last bytes of a write).
const std::uint8_t* DrawGlyphs(const std::uint8_t* next, const std::uint8_t* end,
                               const std::array<bool, 256>& is_glyph)
{
    const std::uint8_t attribute = Driver.Attribute;
    for (;;) {
        auto room = static_cast<std::size_t>(ScreenColumns + 1 - Pc.CursorColumn);
        const std::uint8_t* first = next;
        const std::uint8_t* stop = next + std::min(room, static_cast<std::size_t>(end - next));
        std::uint8_t* cell = CursorCell();
        while (end - next >= 8) {
            std::uint64_t word = LoadWord(next);
            std::uint64_t printable = PrintableBytes(word);
            if (printable != EveryByte(0x80) || stop - next < 8) {
                int count =
                    std::min(LeadingPrintableBytes(printable), static_cast<int>(stop - next));
                for (int i = 0; i < count; ++i) {
                    cell[2 * i] = next[i];
                    cell[2 * i + 1] = attribute;
                }
                next += count;
                cell += 2 * count;
                break;
            }
            StoreEightCells(cell, word, attribute);
            next += 8;
            cell += 16;
        }
        while (next < stop && is_glyph[*next]) {
            cell[0] = *next++;
            cell[1] = attribute;
            cell += 2;
        }
        auto drawn = static_cast<std::size_t>(next - first);
        Pc.CursorColumn += static_cast<int>(drawn);
        if (drawn < room) {
            return next;
        }
        PassColumn80();
        AssertCursorOnScreen();
    }
}

// CR, LF, BS and BEL act; false for any other byte, which this does nothing with.
bool ActOnControlByte(std::uint8_t byte)
{
    switch (byte) {
    case '\r': Pc.CursorColumn = 1; return true;
    case '\n': LineFeed(); return true;
    case '\b': Pc.CursorColumn = std::max(Pc.CursorColumn - 1, 1); return true;
    case '\a':
        // The host may look at the screen on any call.
        ApplyScrolls();
        HostBell();
        return true;
    default: return false;
    }
}

// A byte as the Text state takes it, other than ESC.
void WriteTextByte(std::uint8_t byte)
{
    if (!ActOnControlByte(byte)) {
        PutGlyph(byte);
    }
}

// ESC [ n A  (CUU)
void MoveCursorUp()
{
    Pc.CursorRow = std::max(Pc.CursorRow - FirstParameterOrOne(), 1);
}

// ESC [ n B  (CUD). DOS lets the cursor reach a hidden row 26; ours stops at row 25.
void MoveCursorDown()
{
    Pc.CursorRow = std::min(Pc.CursorRow + FirstParameterOrOne(), ScreenRows);
}

// ESC [ n C  (CUF). Cells stay as they are, which is what art uses to skip over blanks.
void MoveCursorForward()
{
    Pc.CursorColumn = std::min(Pc.CursorColumn + FirstParameterOrOne(), ScreenColumns);
}

// ESC [ n D  (CUB)
void MoveCursorBack()
{
    Pc.CursorColumn = std::max(Pc.CursorColumn - FirstParameterOrOne(), 1);
}

// ESC [ r ; c H  (CUP) and ESC [ r ; c f  (HVP). DOS drops the whole sequence when the row is
// off the screen, but clamps the column.
void MoveCursorTo()
{
    int row = FirstParameterOrOne();
    if (row > ScreenRows) {
        return;
    }
    Pc.CursorRow = row;
    Pc.CursorColumn = std::clamp(Parameter(1), 1, ScreenColumns);
}

// ESC [ n J  (ED). DOS ignores n: every form clears the whole screen and homes the cursor.
void EraseDisplay()
{
    ApplyScrolls();
    FillCells(0, ScreenColumns * ScreenRows, Driver.Attribute);
    Pc.CursorColumn = 1;
    Pc.CursorRow = 1;
}

// ESC [ n K  (EL). DOS ignores n: from the cursor to the end of its row.
void EraseLine()
{
    FillBlankCells(CursorCell(), ScreenColumns - Pc.CursorColumn + 1, Driver.Attribute);
}

// ESC [ ... m  (SGR). Every parameter in order; ESC [ m is ESC [ 0 m.
void SelectGraphicRendition()
{
    std::uint8_t attribute = Driver.Attribute;
    for (int i = 0, count = ParameterCount(); i < count; ++i) {
        const SgrEffect& effect = SgrEffects[Driver.Parameters[i]];
        attribute = static_cast<std::uint8_t>((attribute & effect.Mask) | effect.Value);
    }
    Driver.Attribute = attribute;
}

// ESC [ s  (SCP)
void SaveCursorPosition()
{
    Driver.SavedColumn = Pc.CursorColumn;
    Driver.SavedRow = Pc.CursorRow;
}

// ESC [ u  (RCP). The attribute is not part of what is saved.
void RestoreCursorPosition()
{
    Pc.CursorColumn = Driver.SavedColumn;
    Pc.CursorRow = Driver.SavedRow;
}

// ESC [ = n h  (SM) and ESC [ = n l  (RM); the prefix makes no difference. DOS sets BIOS video
// mode n for 0-6 and 13-19 with either final byte; we stay in 80x25 text and do what that mode
// set does to it: blank the screen in 07h and home the cursor. Mode 7 is the wrap switch.
void SetMode(bool set)
{
    int mode = Parameter(0);
    if (mode == 7) {
        Driver.Wrap = set;
    } else if (mode <= 6 || (mode >= 13 && mode <= 19)) {
        ApplyScrolls();
        Pc.TextScreen = BlankScreen();
        Pc.CursorColumn = 1;
        Pc.CursorRow = 1;
    }
}

// The final byte ends the sequence. DOS answers ESC [ n (DSR) with a cursor report queued as
// keyboard input; we never reply, so DSR, the report itself (CPR, R), key reassignment (p) and
// the keyboard option (q) are read and ignored.
void RunSequence(std::uint8_t final_byte)
{
    Driver.Parse = ParseState::Text;
    if (final_byte == 'm') {  // nine sequences of art in ten: ahead of the table of finals
        SelectGraphicRendition();
        return;
    }
    switch (final_byte) {
    case 'A': MoveCursorUp(); return;
    case 'B': MoveCursorDown(); return;
    case 'C': MoveCursorForward(); return;
    case 'D': MoveCursorBack(); return;
    case 'H':
    case 'f': MoveCursorTo(); return;
    case 'J': EraseDisplay(); return;
    case 'K': EraseLine(); return;
    case 's': SaveCursorPosition(); return;
    case 'u': RestoreCursorPosition(); return;
    case 'h': SetMode(true); return;
    case 'l': SetMode(false); return;
    case 'n':
    case 'R':
    case 'p':
    case 'q': return;
    case EscapeByte:
        // A second ESC does not start a new sequence: DOS draws it.
        PutGlyph(final_byte);
        return;
    default:
        // Not a final DOS knows: the byte is taken as text and the parameters are lost.
        WriteTextByte(final_byte);
        return;
    }
}

// ESC [ : one parameter, empty (0), being typed.
void StartParameters()
{
    Driver.Parse = ParseState::Parameters;
    Driver.ParameterSlot = 0;
    Driver.Parameters[0] = 0;
}

void ReadEscapeByte(std::uint8_t byte)
{
    if (byte == '[') {
        StartParameters();
        return;
    }
    // The ESC is dropped; ESC ESC [ therefore still starts a sequence.
    Driver.Parse = ParseState::Text;
    if (byte == EscapeByte) {
        Driver.Parse = ParseState::Escape;
    } else {
        WriteTextByte(byte);
    }
}

// Starts the next parameter at 0; past the 256th they all go to the sink slot.
void NextParameter()
{
    Driver.ParameterSlot = std::min(Driver.ParameterSlot + 1, MaxParameters);
    Driver.Parameters[Driver.ParameterSlot] = 0;
}

// The Parameters state, up to the end of the sequence or of the write, from the parameter in
// `slot` with `value` typed so far; where the write ends first, the sequence waits in the
// Parameters state. The parameter being typed stays in a local until a ';' or the end.
const std::uint8_t* ReadParameters(const std::uint8_t* next, const std::uint8_t* end, int slot,
                                   int value)
{
    while (next < end) {
        std::uint8_t byte = *next++;
        auto digit = static_cast<unsigned>(byte - '0');
        if (digit <= 9) {
            value = std::min(value * 10 + static_cast<int>(digit), MaxParameterValue);
        } else if (byte == ';') {
            Driver.Parameters[slot] = static_cast<std::uint8_t>(value);
            slot = std::min(slot + 1, MaxParameters);
            value = 0;
        } else if (byte != '=' && byte != '?') {  // DOS skips them anywhere: ESC[1?2m is ESC[12m
            if (Driver.Cooked && IsCookedControl(byte)) {
                --next;  // the sequence waits while AnsiWriteCooked acts
                break;
            }
            Driver.Parameters[slot] = static_cast<std::uint8_t>(value);
            Driver.ParameterSlot = slot;
            if (byte == '"' || byte == '\'') {
                Driver.Quote = byte;
                Driver.StringStarted = false;
                Driver.Parse = ParseState::QuotedString;
            } else {
                RunSequence(byte);
            }
            return next;
        }
    }
    Driver.Parameters[slot] = static_cast<std::uint8_t>(value);
    Driver.ParameterSlot = slot;
    Driver.Parse = ParseState::Parameters;
    return next;
}

// Past ESC [: a sequence of no more than 16 parameters of at most two digits each, whole in
// this write and without '=', '?', a quote or a control byte, as nearly all of art's are, read
// and run in one go. The SGR attribute is worked out parameter by parameter as they are read,
// for the 'm' that nine sequences in ten end in. Returns where the sequence ended; for any
// other sequence nullptr, with nothing changed but the parameters kept, and ReadParameters
// then reads it from the start.
const std::uint8_t* ReadShortSequence(const std::uint8_t* next, const std::uint8_t* end)
{
    constexpr int MostParameters = 16;
    std::uint8_t attribute = Driver.Attribute;
    for (int slot = 0; slot < MostParameters; ++slot) {
        if (end - next < 3) {  // two digits and the byte after them
            return nullptr;
        }
        int value = 0;
        auto digit = static_cast<unsigned>(next[0] - '0');
        if (digit <= 9) {
            value = static_cast<int>(digit);
            digit = static_cast<unsigned>(*++next - '0');
            if (digit <= 9) {
                value = value * 10 + static_cast<int>(digit);
                ++next;
            }
        }
        Driver.Parameters[slot] = static_cast<std::uint8_t>(value);
        const SgrEffect& effect = SgrEffects[value];
        attribute = static_cast<std::uint8_t>((attribute & effect.Mask) | effect.Value);
        std::uint8_t byte = *next++;
        if (byte == ';') {
            continue;
        }
        Driver.ParameterSlot = slot;
        if (byte == 'm') {
            Driver.Attribute = attribute;
            return next;
        }
        if (byte < ' ' || static_cast<unsigned>(byte - '0') <= 9 || byte == '=' || byte == '?' ||
            byte == '"' || byte == '\'') {
            return nullptr;
        }
        RunSequence(byte);
        return next;
    }
    return nullptr;
}

// The Text state, which takes nearly every byte of art: glyph runs and the ESC [ sequences
// between them. It returns at the end of the write, or where a sequence goes on in another
// state (Escape, Parameters or QuotedString), which then takes the next byte. Nothing here but
// those sequences leaves the Text state, so it is not looked at again on the way.
const std::uint8_t* ReadText(const std::uint8_t* next, const std::uint8_t* end)
{
    const std::array<bool, 256>& is_glyph = Driver.Cooked ? IsCookedGlyph : IsGlyph;
    while (next < end) {
        if (is_glyph[*next]) {
            if (end - next >= 2 && next[1] == EscapeByte && Pc.CursorColumn < ScreenColumns) {
                // A lone glyph between two sequences, as art has at nearly every other colour
                // change: it cannot reach column 80, so it is one cell.
                std::uint8_t* cell = CursorCell();
                cell[0] = *next++;
                cell[1] = Driver.Attribute;
                ++Pc.CursorColumn;
            } else {
                next = DrawGlyphs(next, end, is_glyph);
                if (next == end) {
                    break;
                }
            }
        }
        std::uint8_t byte = *next++;
        if (byte != EscapeByte) {
            // No glyph by is_glyph: a control byte that acts, or a TAB or Ctrl-Z of a cooked
            // write, which goes back to AnsiWriteCooked.
            if (!ActOnControlByte(byte)) {
                return next - 1;
            }
            AssertCursorOnScreen();
            continue;
        }
        if (next == end || *next != '[') {
            Driver.Parse = ParseState::Escape;
            break;
        }
        // Nearly every ESC in art: straight on to the parameters, without a trip through the
        // Escape state (ReadParameters enters the Parameters state only where the write ends
        // inside the sequence).
        ++next;
        const std::uint8_t* after = ReadShortSequence(next, end);
        if (!after) {
            return ReadParameters(next, end, 0, 0);
        }
        next = after;
        AssertCursorOnScreen();
    }
    return next;
}

void ReadStringByte(std::uint8_t byte)
{
    if (byte == Driver.Quote) {
        // An empty string leaves the parameters as they were (DOS would drop one).
        Driver.Parse = ParseState::Parameters;
        return;
    }
    if (Driver.StringStarted) {
        NextParameter();
    }
    Driver.Parameters[Driver.ParameterSlot] = byte;
    Driver.StringStarted = true;
}

const std::uint8_t* FindByte(const std::uint8_t* first, const std::uint8_t* last, std::uint8_t byte)
{
    const void* found = std::memchr(first, byte, static_cast<std::size_t>(last - first));
    return found ? static_cast<const std::uint8_t*>(found) : last;
}

// DOS's counter moved on by `count` bytes that hold no CR.
void CountCookedColumns(const std::uint8_t* bytes, std::size_t count)
{
    const std::uint8_t* last = bytes + count;
    int step = 0;
    if (FindByte(bytes, last, '\b') == last && FindByte(bytes, last, 0x7F) == last) {
        // Without BS and DEL, which is nearly always, every byte from 20h on counts one.
        for (; last - bytes >= 8; bytes += 8) {
            std::uint64_t printable = PrintableBytes(LoadWord(bytes));
            step += static_cast<int>(((printable >> 7) * EveryByte(1)) >> 56);
        }
    }
    for (; bytes < last; ++bytes) {
        step += CookedColumnStep[*bytes];
    }
    Driver.CookedColumn = (Driver.CookedColumn + step) & (TabStopColumns - 1);
}

// Brings DOS's counter up to date, for a TAB.
void CountUncountedBytes()
{
    CountCookedColumns(Driver.UncountedBytes.data(), Driver.UncountedLength);
    Driver.UncountedLength = 0;
}

// The bytes first..last went out through DOS: a CR resets its counter, and the bytes after the
// last CR wait to be counted.
void NoteCookedOutput(const std::uint8_t* first, const std::uint8_t* last)
{
    if (first == last) {
        return;  // nothing went out (and an empty write may come with no buffer at all)
    }
    // Only the bytes after the last CR matter; one search from the end finds where they start.
    if (const void* cr = memrchr(first, '\r', static_cast<std::size_t>(last - first))) {
        first = static_cast<const std::uint8_t*>(cr) + 1;
        Driver.CookedColumn = 0;
        Driver.UncountedLength = 0;
    }
    auto count = static_cast<std::size_t>(last - first);
    std::array<std::uint8_t, 1024>& waiting = Driver.UncountedBytes;
    if (Driver.UncountedLength + count > waiting.size()) {
        CountUncountedBytes();
        if (count > waiting.size()) {
            CountCookedColumns(first, count);
            return;
        }
    }
    std::memcpy(waiting.data() + Driver.UncountedLength, first, count);
    Driver.UncountedLength += count;
}

// Every byte of first..last through the parser, up to a TAB or Ctrl-Z in a cooked write;
// returns where it stopped. The scrolls it makes are left pending.
const std::uint8_t* ReadBytes(const std::uint8_t* next, const std::uint8_t* end)
{
    while (next < end) {
        if (Driver.Cooked && IsCookedControl(*next)) {
            break;
        }
        switch (Driver.Parse) {
        case ParseState::Text: next = ReadText(next, end); break;
        case ParseState::Parameters:
            // A sequence that the last write ended in, from the parameter it was typing.
            next = ReadParameters(next, end, Driver.ParameterSlot,
                                  Driver.Parameters[Driver.ParameterSlot]);
            break;
        case ParseState::Escape: ReadEscapeByte(*next++); break;
        case ParseState::QuotedString: ReadStringByte(*next++); break;
        }
        AssertCursorOnScreen();
    }
    return next;
}

}  // namespace

void ResetAnsiDriver()
{
    Driver = AnsiDriverState{};
}

void EndAnsiSequence()
{
    Driver.Parse = ParseState::Text;
}

void AnsiWriteRaw(const std::uint8_t* bytes, std::size_t count)
{
    Driver.Cooked = false;
    ReadBytes(bytes, bytes + count);
    ApplyScrolls();
}

void AnsiWriteCooked(const std::uint8_t* bytes, std::size_t count)
{
    const std::uint8_t* next = bytes;
    const std::uint8_t* end = bytes + count;
    Driver.Cooked = true;
    for (;;) {
        const std::uint8_t* stop = ReadBytes(next, end);
        NoteCookedOutput(next, stop);
        // DOS stops a cooked write at its first Ctrl-Z; the rest of this call is not output.
        if (stop == end || *stop == EndOfFileMark) {
            break;
        }
        // A TAB. The spaces are ordinary output: they take the attribute, wrap, and even end up
        // in a sequence under way, as in DOS.
        CountUncountedBytes();
        ReadBytes(TabSpaces.data(), TabSpaces.data() + (TabStopColumns - Driver.CookedColumn));
        Driver.CookedColumn = 0;
        next = stop + 1;
    }
    ApplyScrolls();
}
