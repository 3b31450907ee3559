#pragma once

// The program state: one set of variables that lives for the whole run.

#include "console/FileServices.h"

#include <array>
#include <cstdint>
#include <memory>

constexpr int PageBufferBytes = 64001;  // captured pages: 3840 bytes each, plus one
constexpr int LineSlotCount = 255;      // line slots, numbered 1 to 255
constexpr int LineSlotBytes = 256;      // a length byte and up to 255 characters
constexpr int LineStoreBytes = LineSlotCount * LineSlotBytes;  // 65280
constexpr int SavedScreenBytes = 4002;  // the 4000 screen bytes, then cursor column and row

struct ProgramState {
    // Captured section pages, 160 bytes a row; held only while the check or a view runs.
    std::unique_ptr<std::uint8_t[]> PageBuffer;
    // The section's lines, slot i (from 1) at byte (i - 1) x 256; held like PageBuffer.
    std::unique_ptr<std::uint8_t[]> LineStore;
    // The user's screen cells, then the cursor column and row (1-based), as found at start.
    std::array<std::uint8_t, SavedScreenBytes> SavedScreen{};
    // The selected menu row, 10 to 17, which is also the selected section's SectionId.
    std::uint16_t MenuRow = 0;
    // The last key the menu read.
    std::uint8_t OpenKey = 0;
    // Set when a section view ends: from then on the menu shows at once.
    bool SkipSlideIn = false;
    // The console output stream (the AnsiConsole); it reads the data file during the check.
    TextFile ConsoleStream;
};

extern ProgramState State;

// The start of line slot `slot` (1 to 255) of LineStore.
std::uint8_t* LineSlot(int slot);

// What a large buffer holds when it is allocated.
enum class BufferFill {
    Zeroed,
    Unset,  // as the heap hands it out, for a user that reads only what it has written
};

// The two large buffers; a failed allocation ends the program with run-time error 203.
void AllocatePageBuffer(BufferFill fill);
void AllocateLineStore(BufferFill fill);
void FreePageBuffer();
void FreeLineStore();
