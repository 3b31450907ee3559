// reading-memory start|read [ISSUE_DIR]: the program on the headless host, from start-up to
// the Escape out of the menu. With start it reads no section; with read it opens every
// section, scrolls it line by line to its end and page by page back, and leaves it. It
// prints the keys read, the peak heap and every allocation made after start-up (after the
// first key was asked for), by size. instructions-per-key.sh runs both under callgrind; the
// difference over the difference in keys is the cost of a key.
//
// Every operator new and delete is counted here. The headless host's own records (a frame per
// retrace and key wait, the palette loads, the sounds) are reserved before the program starts,
// so that what is counted is the program's heap.

#include "console/TextConsole.h"
#include "core/DataFile.h"
#include "core/Startup.h"
#include "host/headless/HeadlessHost.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Each block carries its size and whether it was counted in front of it, in a header that
// keeps the alignment.
constexpr std::size_t HeaderBytes = alignof(std::max_align_t);
struct BlockHeader {
    std::size_t Size;
    bool Counted;
};
static_assert(sizeof(BlockHeader) <= HeaderBytes);

struct HeapCounts {
    bool On = false;
    long long LiveBytes = 0;
    long long PeakBytes = 0;
    long long Allocations = 0;
    // Allocations after start-up, by size; filled from a fixed table so that counting never
    // allocates.
    static constexpr int MaxLater = 1024;
    std::size_t LaterSizes[MaxLater] = {};
    int LaterCount = 0;
};

HeapCounts Heap;

void* Allocate(std::size_t size, bool may_fail)
{
    void* block = std::malloc(size + HeaderBytes);
    if (block == nullptr) {
        if (may_fail) {
            return nullptr;
        }
        throw std::bad_alloc();
    }
    *static_cast<BlockHeader*>(block) = {size, Heap.On};
    if (Heap.On) {
        ++Heap.Allocations;
        Heap.LiveBytes += static_cast<long long>(size);
        Heap.PeakBytes = std::max(Heap.PeakBytes, Heap.LiveBytes);
        if (Headless.KeysRead > 0 && Heap.LaterCount < HeapCounts::MaxLater) {
            Heap.LaterSizes[Heap.LaterCount++] = size;
        }
    }
    return static_cast<char*>(block) + HeaderBytes;
}

void Free(void* pointer)
{
    if (pointer == nullptr) {
        return;
    }
    void* block = static_cast<char*>(pointer) - HeaderBytes;
    const BlockHeader& header = *static_cast<BlockHeader*>(block);
    if (header.Counted) {
        Heap.LiveBytes -= static_cast<long long>(header.Size);
    }
    std::free(block);
}

// The keys of a whole reading: every section opened from the menu, scrolled down to its last
// position by lines and back up by pages, then left with Escape.
std::vector<std::uint16_t> ReadingKeys()
{
    std::vector<std::uint16_t> keys;
    for (std::size_t section = 0; section < SectionTable.size(); ++section) {
        if (section > 0) {
            keys.push_back(DownKey);
        }
        keys.push_back(EnterKey);
        int last_top = SectionTable[section].ViewRows - 18;
        for (int top = 1; top < last_top; ++top) {
            keys.push_back(DownKey);
        }
        for (int top = last_top; top > 1; top -= 18) {
            keys.push_back(PageUpKey);
        }
        keys.push_back(EscapeKey);
    }
    return keys;
}

}  // namespace

void* operator new(std::size_t size)
{
    return Allocate(size, false);
}
void* operator new[](std::size_t size)
{
    return Allocate(size, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size, true);
}
void operator delete(void* pointer) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    Free(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    Free(pointer);
}

int main(int argc, char** argv)
{
    std::string mode = argc >= 2 ? argv[1] : "";
    if ((mode != "start" && mode != "read") || argc > 3) {
        std::fprintf(stderr, "usage: reading-memory start|read [ISSUE_DIR]\n");
        return 2;
    }
    std::string directory = argc == 3 ? argv[2] : VESK_ISSUE_DIRECTORY;
    if (chdir(directory.c_str()) != 0) {
        std::fprintf(stderr, "reading-memory: cannot enter %s\n", directory.c_str());
        return 1;
    }
    ResetHeadless();
    std::vector<std::uint16_t> keys = mode == "read" ? ReadingKeys() : std::vector<std::uint16_t>{};
    keys.push_back(EscapeKey);
    Headless.Keys.assign(keys.begin(), keys.end());
    // Room for the host's records of the longest reading, so that they allocate nothing
    // while the program runs.
    Headless.Frames.reserve(16384);
    Headless.PaletteLoads.reserve(1024);
    Headless.Sounds.reserve(1024);
    Headless.Calls.reserve(65536);

    Heap.On = true;
    HeadlessResult result = RunHeadless(RunProgram);
    Heap.On = false;

    std::printf("mode %s: exit code %d, %d keys read, %zu frames\n", mode.c_str(), result.ExitCode,
                Headless.KeysRead, Headless.Frames.size());
    std::printf("peak heap %lld bytes (%.2f MB), %lld allocations, %lld bytes live at the end\n",
                Heap.PeakBytes, static_cast<double>(Heap.PeakBytes) / (1024.0 * 1024.0),
                Heap.Allocations, Heap.LiveBytes);
    std::map<std::size_t, int> later;
    for (int i = 0; i < Heap.LaterCount; ++i) {
        ++later[Heap.LaterSizes[i]];
    }
    // The headless host's log line for the exit is one of them.
    std::printf("allocations after start-up (the host's exit log line among them): %d\n",
                Heap.LaterCount);
    for (auto [size, count] : later) {
        std::printf("  %8zu bytes x %d\n", size, count);
    }
    return result.ExitCode == 205 ? 0 : 1;
}
