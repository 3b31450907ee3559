#include "ArtSample.h"

#include "console/AnsiDriver.h"
#include "console/FileServices.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vterm.h>

std::vector<std::uint8_t> LoadArt(const std::string& art_directory, std::size_t least_bytes)
{
    std::error_code error;
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(art_directory, error)) {
        if (entry.path().extension() == ".ans") {
            names.push_back(entry.path());
        }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::uint8_t> once;
    for (const auto& name : names) {
        std::ifstream file(name, std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                        std::istreambuf_iterator<char>()};
        bytes.erase(std::find(bytes.begin(), bytes.end(), 0x1A), bytes.end());
        once.insert(once.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::uint8_t> art = once;
    while (!once.empty() && art.size() < least_bytes) {
        art.insert(art.end(), once.begin(), once.end());
    }
    return art;
}

std::string ArtDirectory()
{
    return std::string(VESK_SHARED_DIR) + "/art";
}

void WriteCookedPieces(const std::vector<std::uint8_t>& art)
{
    for (std::size_t offset = 0; offset < art.size(); offset += ConsolePieceBytes) {
        std::size_t count = std::min<std::size_t>(ConsolePieceBytes, art.size() - offset);
        AnsiWriteCooked(art.data() + offset, count);
    }
}

VTerm* NewVterm()
{
    VTerm* terminal = vterm_new(25, 80);
    vterm_set_utf8(terminal, 0);  // one byte, one character, as on the PC
    VTermScreen* screen = vterm_obtain_screen(terminal);
    vterm_screen_reset(screen, 1);
    return terminal;
}

void FeedVterm(VTerm* terminal, const std::vector<std::uint8_t>& bytes)
{
    vterm_input_write(terminal, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
