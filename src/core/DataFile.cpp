#include "core/DataFile.h"

#include "console/FileServices.h"
#include "core/ProgramState.h"

#include <cstring>

// "contributers" is spelled as the files have always spelled it.
// clang-format off
const std::array<Section, SectionCount> SectionTable = {{
    // Label                   Marker               ViewRows  LineCount
    {"  07/94 Tarvel Info",   "***-[nfo",           100,      171},
    {"     Interviews",       "***-[interviews",     72,      101},
    {"    Contributors",      "***-[contributers",   18,       14},
    {" Quotes Of The Month",  "***-[quotes",         39,       70},
    {"    Rumor Or Fact",     "***-[rumors",         33,       46},
    {"Cool Guy Of The Month", "***-[cool",           19,       18},
    {"  Ansi Of The Month",   "***-[ansimonth",      40,       46},
    {"     Contest Fun",      "***-[contest",        19,       50},
}};
// clang-format on

const Section* FindSection(int section_id)
{
    if (section_id < FirstSectionId || section_id > LastSectionId) {
        return nullptr;
    }
    return &SectionTable[static_cast<std::size_t>(section_id - FirstSectionId)];
}

namespace {

// The check keeps its state at the start of PageBuffer: a found flag per section at bytes 1 to
// 8, then the line counter, 16 bits little-endian.
constexpr int FoundFlagsOffset = 1;
constexpr int LineCounterOffset = FoundFlagsOffset + SectionCount;
constexpr int CheckStateBytes = SectionCount + 2;  // the flags and the counter

}  // namespace

bool LineEquals(const std::uint8_t* slot, std::string_view text)
{
    return slot[0] == text.size() && std::memcmp(slot + 1, text.data(), text.size()) == 0;
}

bool CheckDataFile()
{
    TextFile& data_file = State.ConsoleStream;
    OpenTextFile(data_file, DataFileName);
    // Of the two buffers the check uses only its state and the first line slot, which every
    // line read fills before it is looked at: nothing else needs clearing.
    AllocateLineStore(BufferFill::Unset);
    AllocatePageBuffer(BufferFill::Unset);
    std::uint8_t* found = State.PageBuffer.get() + FoundFlagsOffset;
    std::uint8_t* counter = State.PageBuffer.get() + LineCounterOffset;
    std::memset(found, 0, CheckStateBytes);
    std::uint8_t* line = LineSlot(1);
    int found_count = 0;  // the flags set so far
    for (;;) {
        ReadLine(data_file, line);
        for (int i = 0; i < SectionCount; ++i) {
            if (found[i] == 0 &&
                LineEquals(line, SectionTable[static_cast<std::size_t>(i)].Marker)) {
                found[i] = 1;
                ++found_count;
            }
        }
        int lines = (counter[0] | counter[1] << 8) + 1;
        counter[0] = static_cast<std::uint8_t>(lines);
        counter[1] = static_cast<std::uint8_t>(lines >> 8);
        // The end test comes before the all-found test: the line that completes the set may
        // be neither the file's last line nor its 550th.
        if (lines >= CheckedLineLimit || EndOfFile(data_file)) {
            CloseTextFile(data_file);
            return false;
        }
        line[0] = 0;
        if (found_count == SectionCount) {
            CloseTextFile(data_file);
            FreeLineStore();
            FreePageBuffer();
            return true;
        }
    }
}
