// The driver on real 1990s art from ../shared/art/ (not part of vesk; skipped when absent).

#include "Fixture.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using AnsiArtTest = VeskTest;

std::vector<std::filesystem::path> ArtFiles()
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(VESK_SHARED_DIR) + "/art", error)) {
        if (entry.path().extension() == ".ans") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A file's bytes up to its first Ctrl-Z.
std::vector<std::uint8_t> ArtOf(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(stream),
                                    std::istreambuf_iterator<char>()};
    bytes.erase(std::find(bytes.begin(), bytes.end(), 0x1A), bytes.end());
    return bytes;
}

// Everything the art leaves: the rows that scrolled off and the final screen.
std::vector<std::uint8_t> Picture(const std::vector<std::uint8_t>& art, bool cooked,
                                  std::size_t piece_bytes)
{
    std::vector<std::uint8_t> picture;
    Pc = PcConsole{};
    Pc.ScrolledOffRows = &picture;
    ResetAnsiDriver();
    for (std::size_t at = 0; at < art.size(); at += piece_bytes) {
        std::size_t count = std::min(piece_bytes, art.size() - at);
        if (cooked) {
            AnsiWriteCooked(art.data() + at, count);
        } else {
            AnsiWriteRaw(art.data() + at, count);
        }
    }
    Pc.ScrolledOffRows = nullptr;
    picture.insert(picture.end(), Pc.TextScreen.begin(), Pc.TextScreen.end());
    return picture;
}

// Art splits its sequences over write boundaries all the time (the AnsiConsole writes 128
// bytes at a time); wherever the cuts fall, the picture is the one a single write gives.
TEST_F(AnsiArtTest, ArtDrawsTheSameWhereverItsWritesAreCut)
{
    std::vector<std::filesystem::path> files = ArtFiles();
    if (files.empty()) {
        GTEST_SKIP() << "no art in " VESK_SHARED_DIR "/art";
    }
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::vector<std::uint8_t> art = ArtOf(file);
        std::vector<std::uint8_t> whole = Picture(art, false, art.size() + 1);
        std::vector<std::uint8_t> whole_cooked = Picture(art, true, art.size() + 1);
        ASSERT_GE(whole.size(), static_cast<std::size_t>(ScreenBytes));
        for (std::size_t piece_bytes : {1, 7, 128}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece_bytes));
            EXPECT_TRUE(Picture(art, false, piece_bytes) == whole);
            EXPECT_TRUE(Picture(art, true, piece_bytes) == whole_cooked);
        }
        // Without a TAB the cooked layer passes everything on as it is.
        if (std::find(art.begin(), art.end(), '\t') == art.end()) {
            EXPECT_TRUE(whole_cooked == whole);
        }
    }
}

}  // namespace
