#pragma once

// The 1990s ANSI art of ../shared/art/ as one stream of bytes, for measuring the driver.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The art of every *.ans file in `art_directory`, in name order, each up to its first Ctrl-Z
// (a SAUCE record after it is not art), repeated until there are at least `least_bytes`.
// Empty when the directory holds no art.
std::vector<std::uint8_t> LoadArt(const std::string& art_directory, std::size_t least_bytes);

// The art directory the benchmarks read: VESK_SHARED_DIR/art.
std::string ArtDirectory();

// Short coloured text lines as a text file of the issue has them, at least `least_bytes` in
// all: each line about 90 bytes (70 glyphs in three colours, then CR LF), so that once the
// cursor is on row 25 the screen scrolls once per line. Made here, the same bytes every time.
std::vector<std::uint8_t> ColouredLines(std::size_t least_bytes);

// Short plain text lines, at least `least_bytes` in all: each 1 to 40 glyphs of words (about
// 20 on average), then CR LF, so that once the cursor is on row 25 every line scrolls the
// screen, and the scroll is most of the driver's work. The same bytes every time.
std::vector<std::uint8_t> ShortLines(std::size_t least_bytes);

// The art through the driver's cooked entry point in 128-byte writes, as the program's
// AnsiConsole hands it over.
void WriteCookedPieces(const std::vector<std::uint8_t>& art);

// An 80x25 libvterm terminal with its screen layer, fed `bytes` in one write.
struct VTerm;
VTerm* NewVterm();
void FeedVterm(VTerm* terminal, const std::vector<std::uint8_t>& bytes);
