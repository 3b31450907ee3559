/*
 * Models a PC text screen in the global Pc: character and attribute cells, cursor, current
 * attribute and DAC palette, with the Host functions linking it to the real terminal, keyboard and
 * sound. Text goes through WriteByte, which draws at the cursor and wraps or scrolls. Until
 * SetTextMode takes the screen, WriteText also passes the same text to the host; afterwards it
 * changes only the cells. StartConsole has to run before the first coloured output, since it picks
 * up the starting attribute.
 */
#include "console/TextConsole.h"

#include "host/Host.h"

#include <algorithm>
#include <cstring>
#include <string>

PcConsole Pc;

ScreenCells BlankScreen()
{
    ScreenCells cells{};
    for (int i = 0; i < ScreenBytes; i += 2) {
        cells[i] = BlankCharacter;
        cells[i + 1] = StandardAttribute;
    }
    return cells;
}

PaletteTable StandardPalette()
{
    // The BIOS loads the EGA-compatible 64-colour set: entry bits 0-2 give blue, green and
    // red two thirds of full scale (2Ah), bits 3-5 give them one third (15h).
    PaletteTable palette{};
    // Entry 14h (010100b) has bit 2 set, giving red 2Ah, and bit 4, giving green 15h: brown.
    // Entries 64 to 255 stay black.
    for (int entry = 0; entry < 64; ++entry) {
        for (int channel = 0; channel < 3; ++channel) {
            int high_bit = 2 - channel;  // red is bit 2, green bit 1, blue bit 0
            int value = 0;
            if (entry & (1 << high_bit)) {
                value += 0x2A;
            }
            if (entry & (8 << high_bit)) {
                value += 0x15;
            }
            palette[entry * 3 + channel] = static_cast<std::uint8_t>(value);
        }
    }
    return palette;
}

void StartConsole()
{
    HostStart();
    // Read after HostStart, the attribute under the cursor becomes the current one, so output
    // carries on in the colours already there; the mask drops the blink bit.
    int offset = (Pc.CursorRow - 1) * RowBytes + (Pc.CursorColumn - 1) * 2;
    Pc.TextAttribute = Pc.TextScreen[offset + 1] & 0x7F;
}

void SetBreakChecking(bool on)
{
    Pc.BreakChecking = on;
}

void SetTextMode()
{
    Pc.TextScreen = BlankScreen();
    Pc.Palette = StandardPalette();
    Pc.DacWriteOffset = 0;
    Pc.CursorStart = StandardCursorStart;
    Pc.CursorEnd = StandardCursorEnd;
    Pc.CursorColumn = 1;
    Pc.CursorRow = 1;
    // The screen is taken from the host once only; a later call just resets the contents, palette
    // and cursor. TextAttribute is not reset here.
    if (!Pc.ScreenTaken) {
        Pc.ScreenTaken = true;
        HostTakeScreen();
    }
    HostPaletteLoaded();
}

void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line)
{
    Pc.CursorStart = start_line;
    Pc.CursorEnd = end_line;
}

void SetCursor(int column, int row)
{
    // A position off the screen is ignored as a whole, so the cursor stays within the range that
    // the unchecked offset sums in WriteByte and ClearToEndOfLine rely on.
    if (column < 1 || column > ScreenColumns || row < 1 || row > ScreenRows) {
        return;
    }
    Pc.CursorColumn = column;
    Pc.CursorRow = row;
}

int GetCursorColumn()
{
    return Pc.CursorColumn;
}

int GetCursorRow()
{
    return Pc.CursorRow;
}

bool CursorVisible()
{
    return (Pc.CursorStart & CursorHiddenBit) == 0;
}

void SetForeground(int colour)
{
    // The background is kept, while the old blink bit is dropped and set again only for colours
    // from 16 up: colour 20 over attribute 17h gives 94h.
    int attribute = (Pc.TextAttribute & 0x70) | (colour & 0x0F);
    if (colour >= 16) {
        attribute |= 0x80;
    }
    Pc.TextAttribute = static_cast<std::uint8_t>(attribute);
}

void SetBackground(int colour)
{
    // Only the low three bits of the colour count; foreground and blink bit stay.
    Pc.TextAttribute = static_cast<std::uint8_t>((Pc.TextAttribute & 0x8F) | ((colour & 7) << 4));
}

// Cells count from 0 at the top left, unlike the cursor's 1-based position. The range is not
// clipped, so it must lie within the screen.
void FillCells(int first_cell, int cell_count, std::uint8_t attribute)
{
    FillBlankCells(Pc.TextScreen.data() + first_cell * 2, cell_count, attribute);
}

void FillBlankCells(std::uint8_t* cells, int cell_count, std::uint8_t attribute)
{
    // Eight cells to a store, the rest one by one. A cell as a 16-bit word, repeated in wider
    // ones, lays down the same bytes whatever the byte order.
    const std::array<std::uint8_t, 2> blank = {BlankCharacter, attribute};
    std::uint16_t cell = 0;
    std::memcpy(&cell, blank.data(), sizeof cell);
    const std::uint64_t four = cell * 0x0001000100010001u;
    const std::array<std::uint64_t, 2> eight = {four, four};
    int count = std::max(cell_count, 0);
    // The end is fixed before `cells` moves: 27 cells take three groups of eight, then three
    // single cells. A negative count has become 0 and writes nothing.
    std::uint8_t* end = cells + 2 * count;
    for (int groups = count / 8; groups > 0; --groups) {
        std::memcpy(cells, eight.data(), sizeof eight);
        cells += sizeof eight;
    }
    for (; cells < end; cells += 2) {
        cells[0] = BlankCharacter;
        cells[1] = attribute;
    }
}

void LineFeed(std::uint8_t attribute)
{
    if (Pc.CursorRow < ScreenRows) {
        ++Pc.CursorRow;
    } else {
        ScrollScreenUp(attribute);
    }
}

namespace {

// CR, LF, backspace and BEL act instead of drawing; any other byte, TAB included, is drawn as a
// glyph. LF keeps the column, and backspace stops at column 1 without erasing.
void WriteByte(std::uint8_t byte)
{
    switch (byte) {
    case '\r': Pc.CursorColumn = 1; return;
    case '\n': LineFeed(Pc.TextAttribute); return;
    case '\b':
        if (Pc.CursorColumn > 1) {
            --Pc.CursorColumn;
        }
        return;
    case '\a': HostBell(); return;
    default: break;
    }
    int offset = (Pc.CursorRow - 1) * RowBytes + (Pc.CursorColumn - 1) * 2;
    Pc.TextScreen[offset] = byte;
    Pc.TextScreen[offset + 1] = Pc.TextAttribute;
    // The wrap happens at once, not at the next character, so writing to column 80 of the last row
    // scrolls the screen.
    if (++Pc.CursorColumn > ScreenColumns) {
        Pc.CursorColumn = 1;
        LineFeed(Pc.TextAttribute);
    }
}

}  // namespace

void ClearScreen()
{
    FillCells(0, ScreenColumns * ScreenRows, Pc.TextAttribute);
    Pc.CursorColumn = 1;
    Pc.CursorRow = 1;
}

void ClearToEndOfLine()
{
    // The cell under the cursor is included: from column 78, three cells are blanked. The cursor
    // does not move.
    FillCells((Pc.CursorRow - 1) * ScreenColumns + Pc.CursorColumn - 1,
              ScreenColumns - Pc.CursorColumn + 1, Pc.TextAttribute);
}

void ScrollScreenUp(std::uint8_t attribute)
{
    // The top row is kept, when a store for it exists, before the move below overwrites it.
    if (Pc.ScrolledOffRows) {
        Pc.ScrolledOffRows->insert(Pc.ScrolledOffRows->end(), Pc.TextScreen.begin(),
                                   Pc.TextScreen.begin() + RowBytes);
    }
    // Source and target overlap, which memmove allows and memcpy does not.
    std::memmove(Pc.TextScreen.data(), Pc.TextScreen.data() + RowBytes, ScreenBytes - RowBytes);
    FillCells((ScreenRows - 1) * ScreenColumns, ScreenColumns, attribute);
}

void WriteText(std::string_view text)
{
    for (char c : text) {
        WriteByte(static_cast<std::uint8_t>(c));
    }
    if (!Pc.ScreenTaken) {
        HostWriteText(text);
    }
}

void WriteNumber(long value)
{
    WriteText(std::to_string(value));
}

void WriteLineEnd()
{
    WriteText("\r\n");
}

void CopyToScreen(int screen_offset, const std::uint8_t* bytes, int count)
{
    // The part outside the screen is clipped and the source shifted to match: 320 bytes at offset
    // -160 copy bytes 160 to 319 to the top row.
    int first = std::max(screen_offset, 0);
    int last = std::min(screen_offset + count, ScreenBytes);
    if (first < last) {
        std::memcpy(Pc.TextScreen.data() + first, bytes + (first - screen_offset), last - first);
    }
}

void CopyFromScreen(int screen_offset, std::uint8_t* bytes, int count)
{
    int first = std::max(screen_offset, 0);
    int last = std::min(screen_offset + count, ScreenBytes);
    // Bytes of the target whose screen position is clipped away keep their old values.
    if (first < last) {
        std::memcpy(bytes + (first - screen_offset), Pc.TextScreen.data() + first, last - first);
    }
}

std::uint8_t ReadKey()
{
    // A key without a character takes two calls: for 4800h the first returns 0 and the second
    // returns 48h without asking the host.
    if (Pc.ScanCodePending) {
        Pc.ScanCodePending = false;
        return Pc.PendingScanCode;
    }
    std::uint16_t key = HostReadKey();
    auto character = static_cast<std::uint8_t>(key & 0xFF);
    if (character == 0) {
        Pc.ScanCodePending = true;
        Pc.PendingScanCode = static_cast<std::uint8_t>(key >> 8);
    }
    return character;
}

bool RetraceFlag()
{
    return HostRetrace();
}

void AwaitRetraceFlag(bool set)
{
    HostAwaitRetrace(set);
}

void SetDacWriteIndex(int index)
{
    // The offset counts bytes, three to an entry, and WriteDacBytes moves it on, so successive
    // writes continue where the last one stopped.
    Pc.DacWriteOffset = (index & 0xFF) * 3;
}

void WriteDacBytes(const std::uint8_t* bytes, int count)
{
    // The DAC keeps 6 bits per channel and wraps from entry 255 to entry 0.
    for (int i = 0; i < count; ++i) {
        Pc.Palette[Pc.DacWriteOffset] = bytes[i] & 0x3F;
        Pc.DacWriteOffset = (Pc.DacWriteOffset + 1) % PaletteBytes;
    }
    // The host is told once, after the last byte, rather than for each changed channel.
    HostPaletteLoaded();
}

int DacEntryOfColour(int colour)
{
    // The attribute controller's palette registers after a mode set hold the EGA colour
    // numbers: 0-5 and 7 as they are, brown (6) as 14h, the bright colours as 38h-3Fh.
    constexpr std::array<int, 16> entries = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                             0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    return entries[colour & 0x0F];
}

std::array<std::uint8_t, 3> ColourRgb(int colour)
{
    int entry = DacEntryOfColour(colour);
    std::array<std::uint8_t, 3> rgb{};
    for (int channel = 0; channel < 3; ++channel) {
        int value = Pc.Palette[entry * 3 + channel];
        // Scales 0-63 to 0-255, rounding to nearest: 2Ah gives 170, 15h gives 85 and 3Fh gives
        // 255. Under the standard palette colour 6 is therefore 170, 85, 0.
        rgb[channel] = static_cast<std::uint8_t>((value * 255 + 31) / 63);
    }
    return rgb;
}

void Tone(int frequency_hz)
{
    HostTone(frequency_hz);
}

void Silence()
{
    HostSilence();
}

void Delay(int delay_ms)
{
    HostDelay(delay_ms);
}
