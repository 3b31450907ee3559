/*
 * Builds the byte streams the benchmarks measure and hands them to either the ANSI driver or
 * libvterm. Art is read from disk, while the two text streams come from a word generator that each
 * call creates afresh with a fixed seed, so repeated calls give identical bytes. A stream is
 * finished in memory before any of it is fed, which keeps its making apart from the feeding.
 */
#include "ArtSample.h"

#include "console/AnsiDriver.h"
#include "console/FileServices.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vterm.h>

std::vector<std::uint8_t> LoadArt(const std::string& art_directory, std::size_t least_bytes)
{
    std::error_code error;
    std::vector<std::filesystem::path> names;
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception, and so an empty result.
    for (const auto& entry : std::filesystem::directory_iterator(art_directory, error)) {
        if (entry.path().extension() == ".ans") {
            names.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting keeps the stream the same from run to run.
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
    // Only whole copies are added: 300 KB of art with 1024 KB wanted becomes four copies, 1200 KB.
    // Without the empty check, no art would loop for ever.
    while (!once.empty() && art.size() < least_bytes) {
        art.insert(art.end(), once.begin(), once.end());
    }
    return art;
}

std::string ArtDirectory()
{
    return std::string(VESK_SHARED_DIR) + "/art";
}

namespace {

// Words of a text in the manner, picked by a fixed pseudo-random sequence so that a
// stream is the same bytes every time.
class WordSource {
  public:
    // Appends glyphs for `columns` columns to `text`: whole words and the blanks between them,
    // the last word cut where the columns end.
    void AppendWords(std::string& text, std::size_t columns)
    {
        std::size_t start = text.size();
        while (text.size() - start < columns) {
            std::string_view word = Words[Next() % Words.size()];
            // For 14 columns, "slides" and a blank take 7, which leaves room for exactly "section"
            // and no blank after it.
            std::size_t room = columns - (text.size() - start);
            text.append(word.substr(0, room));
            if (text.size() - start < columns) {
                text.push_back(' ');
            }
        }
    }

    std::uint32_t Next()
    {
        // The product wraps modulo 2^32 by design. The upper 16 bits are returned because the low
        // bits of such a generator repeat after short periods.
        seed_ = seed_ * 1103515245u + 12345u;
        return seed_ >> 16;
    }

  private:
    static constexpr std::array<std::string_view, 16> Words = {
        "the",   "menu", "slides", "in",   "from", "below", "each",  "section",
        "holds", "art",  "and",    "news", "of",   "our",   "group", "members"};
    std::uint32_t seed_ = 1994;
};

}  // namespace

std::vector<std::uint8_t> ColouredLines(std::size_t least_bytes)
{
    std::string text;
    WordSource words;
    while (text.size() < least_bytes) {
        // Four runs of 14 glyphs, each after its own colour: 4 x (7 + 14) + 4 + 2 = 90 bytes.
        for (int run = 0; run < 4; ++run) {
            // 1 to 7 leaves out 0, which would draw black glyphs.
            int colour = static_cast<int>(words.Next() % 7) + 1;
            text += (run % 2 ? "\x1b[0;3" : "\x1b[1;3") + std::to_string(colour) + "m";
            words.AppendWords(text, 14);
        }
        text += "\x1b[0m\r\n";
    }
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ShortLines(std::size_t least_bytes)
{
    std::string text;
    WordSource words;
    while (text.size() < least_bytes) {
        words.AppendWords(text, words.Next() % 40 + 1);
        text += "\r\n";
    }
    return {text.begin(), text.end()};
}

void WriteCookedPieces(const std::vector<std::uint8_t>& art)
{
    for (std::size_t offset = 0; offset < art.size(); offset += ConsolePieceBytes) {
        // The last piece is what remains: 300 bytes go as 128, 128 and 44. A cut may fall inside
        // an escape sequence.
        std::size_t count = std::min<std::size_t>(ConsolePieceBytes, art.size() - offset);
        AnsiWriteCooked(art.data() + offset, count);
    }
}

VTerm* NewVterm()
{
    // Rows come first, then columns. The caller frees the terminal with vterm_free, which also
    // frees the screen obtained below.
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
