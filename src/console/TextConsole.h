#pragma once

// The emulated PC text console: video memory, the video BIOS calls, the VGA DAC and status
// port, the keyboard, the speaker and the timer, as the program uses them.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int RowBytes = ScreenColumns * 2;         // 160: one row of cells
constexpr int ScreenBytes = RowBytes * ScreenRows;  // 4000
constexpr int PaletteBytes = 768;                   // 256 DAC entries of red, green, blue

// The text colours the program sets (foreground 0 to 15, background 0 to 7).
constexpr int BlackColour = 0;
constexpr int LightGreyColour = 7;
constexpr int YellowColour = 14;
constexpr int WhiteColour = 15;

constexpr std::uint8_t BlankCharacter = 0x20;
constexpr std::uint8_t StandardAttribute = 0x07;  // light grey on black
constexpr std::uint8_t CursorHiddenBit = 0x20;    // in the cursor's start scan line
constexpr std::uint8_t StandardCursorStart = 6;   // the 80x25 colour mode's underline cursor
constexpr std::uint8_t StandardCursorEnd = 7;

using ScreenCells = std::array<std::uint8_t, ScreenBytes>;
using PaletteTable = std::array<std::uint8_t, PaletteBytes>;

// A screen of blanks in attribute 07h, as a BIOS mode set leaves it.
ScreenCells BlankScreen();
// The DAC contents after a mode set: the 64 EGA colours in entries 0 to 63, the rest black.
PaletteTable StandardPalette();

// Everything the console hardware holds. Hosts read it; only console/ writes it.
struct PcConsole {
    // The text screen: 80 x 25 cells row by row, each a CP437 character byte followed by its
    // attribute byte (foreground bits 0-3, background bits 4-6, blink bit 7).
    ScreenCells TextScreen = BlankScreen();
    // Colours of DirectConsole output and of the clear operations.
    std::uint8_t TextAttribute = StandardAttribute;
    // The one hardware cursor, 1-based: column 1..80, row 1..25.
    int CursorColumn = 1;
    int CursorRow = 1;
    // Cursor shape as scan lines; bit 5 of the start line hides the cursor.
    std::uint8_t CursorStart = StandardCursorStart;
    std::uint8_t CursorEnd = StandardCursorEnd;
    // The 256-entry DAC, 6-bit values, three bytes an entry (red, green, blue).
    PaletteTable Palette = StandardPalette();
    // The Palette byte the DAC's write port fills next, 0..767: three times the entry given to
    // port 3C8h, then one on for every byte written to 3C9h.
    int DacWriteOffset = 0;
    // True from the first video mode set on: the program owns the display.
    bool ScreenTaken = false;
    // DOS break checking (Ctrl-Break ends the program while it is on).
    bool BreakChecking = true;
    // The scan code an extended key still owes the next ReadKey.
    bool ScanCodePending = false;
    std::uint8_t PendingScanCode = 0;
    // When set, every row that scrolls off the top of the screen is appended here, 160 bytes
    // a row; the owner empties it. Tools that keep a whole picture (vesk-render) set it.
    std::vector<std::uint8_t>* ScrolledOffRows = nullptr;
};

extern PcConsole Pc;

// Console start: a text mode stays as it is; TextAttribute := the attribute of the cell under
// the cursor, blink bit cleared.
void StartConsole();
void SetBreakChecking(bool on);

// Video BIOS: set the 80x25 colour text mode (blank screen in 07h, standard palette, standard
// cursor shape shown, cursor at 1,1).
void SetTextMode();
void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line);
// Moves the cursor; a column or row of 0 or beyond 80 x 25 leaves it where it is.
void SetCursor(int column, int row);
int GetCursorColumn();
int GetCursorRow();
bool CursorVisible();

// TextAttribute := (attribute and 70h) or colour; a colour of 16 or more also sets blink.
void SetForeground(int colour);
// TextAttribute := (attribute and 8Fh) or ((colour and 7) x 16).
void SetBackground(int colour);

// Blanks in TextAttribute; ClearScreen homes the cursor, ClearToEndOfLine leaves it.
void ClearScreen();
void ClearToEndOfLine();

// DirectConsole: straight into the TextScreen at the cursor, in TextAttribute. CR, LF, BS and
// BEL act; every other byte is a glyph. Past column 80 on to the next row; down from row 25
// scrolls the screen up with a new row in TextAttribute.
void WriteText(std::string_view text);
void WriteNumber(long value);
void WriteLineEnd();

// Blanks in `attribute` over `cell_count` cells from `first_cell` (0-based, row by row).
void FillCells(int first_cell, int cell_count, std::uint8_t attribute);
// The same over `cell_count` cells laid out as the TextScreen's from `cells` on.
void FillBlankCells(std::uint8_t* cells, int cell_count, std::uint8_t attribute);

// Moves the cursor one row down; on row 25 the screen scrolls up instead, the new row blanks
// in `attribute`. The column stays.
void LineFeed(std::uint8_t attribute);

// Scrolls the whole screen up one row; the new bottom row is blanks in `attribute`.
void ScrollScreenUp(std::uint8_t attribute);

// Whole-cell copies by byte offset into the TextScreen; whatever would land past byte 3999 is
// dropped, as is what would come from past it.
void CopyToScreen(int screen_offset, const std::uint8_t* bytes, int count);
void CopyFromScreen(int screen_offset, std::uint8_t* bytes, int count);

// Keyboard: one character code per call; an extended key gives 0, then its scan code.
std::uint8_t ReadKey();

// A key as the BIOS gives it: character code in the low byte, scan code in the high byte.
constexpr std::uint16_t Key(std::uint8_t character, std::uint8_t scan_code = 0)
{
    return static_cast<std::uint16_t>(character | scan_code << 8);
}
// An extended key: character code 0 and its scan code.
constexpr std::uint16_t ExtendedKey(std::uint8_t scan_code)
{
    return Key(0, scan_code);
}

// The PC's keys, one name each. A `...Code` is what ReadKey gives for the key: its character
// code, or for an extended key the scan code that follows the 0. A `...Key` is the key as the
// BIOS gives it. The menu and the viewer act on codes alone, and the scan codes of the cursor
// keys are also the character codes of capital letters (G, H, I, K, M, O, P, Q): the program
// tells them apart no more than a DOS program reading codes did.
constexpr std::uint8_t CtrlCCode = 3;
constexpr std::uint8_t BackspaceCode = 8;
constexpr std::uint8_t TabCode = 9;
constexpr std::uint8_t EnterCode = 13;
constexpr std::uint8_t EscapeCode = 27;
constexpr std::uint16_t CtrlCKey = Key(CtrlCCode, 0x2E);
constexpr std::uint16_t BackspaceKey = Key(BackspaceCode, 0x0E);
constexpr std::uint16_t TabKey = Key(TabCode, 0x0F);
constexpr std::uint16_t EnterKey = Key(EnterCode, 0x1C);
constexpr std::uint16_t EscapeKey = Key(EscapeCode, 0x01);

// Scan codes of the extended keys without Shift, Ctrl or Alt.
constexpr std::uint8_t CtrlTwoCode = 3;  // Ctrl-2, Ctrl-Space: the NUL character
constexpr std::uint8_t ShiftTabCode = 15;
constexpr std::uint8_t F1Code = 59;        // F1 to F10 are 59 to 68
constexpr std::uint8_t HomeCode = 71;      // G
constexpr std::uint8_t UpCode = 72;        // H
constexpr std::uint8_t PageUpCode = 73;    // I
constexpr std::uint8_t LeftCode = 75;      // K
constexpr std::uint8_t RightCode = 77;     // M
constexpr std::uint8_t EndCode = 79;       // O
constexpr std::uint8_t DownCode = 80;      // P
constexpr std::uint8_t PageDownCode = 81;  // Q
constexpr std::uint8_t InsertCode = 82;
constexpr std::uint8_t DeleteCode = 83;
constexpr std::uint8_t F11Code = 133;
constexpr std::uint8_t F12Code = 134;
constexpr std::uint16_t HomeKey = ExtendedKey(HomeCode);
constexpr std::uint16_t UpKey = ExtendedKey(UpCode);
constexpr std::uint16_t PageUpKey = ExtendedKey(PageUpCode);
constexpr std::uint16_t LeftKey = ExtendedKey(LeftCode);
constexpr std::uint16_t RightKey = ExtendedKey(RightCode);
constexpr std::uint16_t EndKey = ExtendedKey(EndCode);
constexpr std::uint16_t DownKey = ExtendedKey(DownCode);
constexpr std::uint16_t PageDownKey = ExtendedKey(PageDownCode);

// VGA status port 3DAh bit 3, and a sleep until it reads `set`.
bool RetraceFlag();
void AwaitRetraceFlag(bool set);

// VGA DAC ports: 3C8h takes the first entry to write, 3C9h the bytes, three per entry.
void SetDacWriteIndex(int index);
void WriteDacBytes(const std::uint8_t* bytes, int count);

// The attribute controller's default mapping of the 16 text colours to DAC entries
// (colour 6 is entry 20, colours 8-15 are entries 56-63), and a colour's 8-bit RGB now.
int DacEntryOfColour(int colour);
std::array<std::uint8_t, 3> ColourRgb(int colour);

// Speaker and timer.
void Tone(int frequency_hz);
void Silence();
void Delay(int delay_ms);
