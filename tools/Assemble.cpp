// vesk-assemble OUTPUT HEADER SECTION10 ... SECTION17: builds the issue file VESK-01.DAT from
// its editable sources (data/issue/README describes their form). The header source gives the
// lines before the first section; each section source gives the lines after its marker, in
// menu order. Every line is translated from UTF-8 with colour codes to CP437 with SGR
// sequences and ended with CR LF, and each section is padded with empty lines up to its
// LineCount, so that the viewer never reads the next section's marker as text.
//
// A line that would not draw as one screen row is refused with its file and line number:
// more than 79 glyphs (the 80th would wrap at once), a control character, a character with
// no CP437 glyph, more than 255 bytes (the line reader drops the rest), or more lines in a
// section than the viewer reads.

#include "core/DataFile.h"
#include "host/terminal/Cp437.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int WidestLine = 79;        // glyphs; one more fills column 80 and wraps
constexpr int LongestLine = 255;      // bytes the line reader keeps
constexpr std::uint8_t Plain = 0x07;  // light grey on black: every line starts and ends here
constexpr std::uint8_t FullBlock = 0xDB;

// A refused source line: the message names the file and line.
struct SourceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Unicode code point to CP437 byte, for every glyph from 20h to FEh but 7Fh (the control
// range would be taken as controls by the driver, and FFh draws like a blank).
std::map<char32_t, std::uint8_t> GlyphBytes()
{
    std::map<char32_t, std::uint8_t> bytes;
    for (int byte = 0x20; byte <= 0xFE; ++byte) {
        if (byte != 0x7F) {
            bytes.emplace(Cp437ToUnicode(static_cast<std::uint8_t>(byte)),
                          static_cast<std::uint8_t>(byte));
        }
    }
    return bytes;
}

// The code point that starts at text[at], moving `at` past it; throws on broken UTF-8.
char32_t NextCodePoint(const std::string& text, std::size_t& at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    int extra = lead < 0x80         ? 0
                : lead >> 5 == 0x6  ? 1
                : lead >> 4 == 0xE  ? 2
                : lead >> 3 == 0x1E ? 3
                                    : -1;
    if (extra < 0 || at + static_cast<std::size_t>(extra) >= text.size()) {
        throw SourceError("broken UTF-8");
    }
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        if (byte(at + static_cast<std::size_t>(i)) >> 6 != 0x2) {
            throw SourceError("broken UTF-8");
        }
        code = code << 6 | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
    }
    at += static_cast<std::size_t>(extra) + 1;
    return code;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The SGR sequence that takes the driver from attribute `from` to `to`. Bold and blink can
// only be cleared by a reset (SGR 0), which then sets everything again.
std::string ColourChange(std::uint8_t from, std::uint8_t to)
{
    // VGA colour numbers (blue first) to ANSI colour numbers (red first).
    static constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    std::vector<int> codes;
    if ((from & ~to & 0x88) != 0) {
        codes.push_back(0);
        from = Plain;
    }
    if ((to & 0x08) != 0 && (from & 0x08) == 0) {
        codes.push_back(1);
    }
    if ((to & 0x80) != 0 && (from & 0x80) == 0) {
        codes.push_back(5);
    }
    if ((to & 0x07) != (from & 0x07)) {
        codes.push_back(30 + AnsiColour[to & 0x07]);
    }
    if ((to & 0x70) != (from & 0x70)) {
        codes.push_back(40 + AnsiColour[(to >> 4) & 0x07]);
    }
    std::string sequence = "\x1b[";
    for (std::size_t i = 0; i < codes.size(); ++i) {
        sequence += (i > 0 ? ";" : "") + std::to_string(codes[i]);
    }
    return sequence + "m";
}

// One source line as it goes to the issue file, without its line end.
std::string TranslateLine(const std::string& source)
{
    static const std::map<char32_t, std::uint8_t> glyph_bytes = GlyphBytes();
    std::string line;
    std::uint8_t current = Plain;  // what the driver has
    std::uint8_t wanted = Plain;   // what the source asks for
    int glyphs = 0;
    std::size_t at = 0;
    while (at < source.size()) {
        if (source[at] == '@' && source.compare(at, 2, "@@") != 0) {
            int background =
                at + 3 < source.size() && source[at + 1] == 'X' ? HexDigit(source[at + 2]) : -1;
            int foreground = background >= 0 ? HexDigit(source[at + 3]) : -1;
            if (foreground < 0) {
                throw SourceError("a colour code is @X and two hex digits (background, "
                                  "foreground); write @@ for a plain @");
            }
            wanted = static_cast<std::uint8_t>(background << 4 | foreground);
            at += 4;
            continue;
        }
        char32_t code = NextCodePoint(source, at);
        if (code == U'@') {
            ++at;  // the second @ of @@
        }
        auto found = glyph_bytes.find(code);
        if (found == glyph_bytes.end()) {
            char name[16];
            std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
            throw SourceError(std::string(code < 0x20 || code == 0x7F ? "control character "
                                                                      : "no CP437 glyph for ") +
                              name);
        }
        // A blank shows only its background and a full block only its foreground, so the
        // other half keeps what the driver has and costs no sequence.
        std::uint8_t shown = wanted;
        if (found->second == ' ') {
            shown = static_cast<std::uint8_t>((current & 0x8F) | (wanted & 0x70));
        } else if (found->second == FullBlock) {
            shown = static_cast<std::uint8_t>((wanted & 0x8F) | (current & 0x70));
        }
        if (shown != current) {
            line += ColourChange(current, shown);
            current = shown;
        }
        line += static_cast<char>(found->second);
        ++glyphs;
    }
    if (current != Plain) {
        line += "\x1b[0m";
    }
    if (glyphs > WidestLine) {
        throw SourceError(std::to_string(glyphs) + " glyphs wide; " + std::to_string(WidestLine) +
                          " fit on a row");
    }
    if (line.size() > static_cast<std::size_t>(LongestLine)) {
        throw SourceError(std::to_string(line.size()) + " bytes with its colours; the reader " +
                          "keeps " + std::to_string(LongestLine));
    }
    return line;
}

// The translated lines of source file `name`.
std::vector<std::string> ReadSource(const std::string& name)
{
    std::ifstream file(name, std::ios::binary);
    if (!file) {
        throw std::runtime_error(name + ": cannot read it");
    }
    std::vector<std::string> lines;
    std::string source;
    for (int number = 1; std::getline(file, source); ++number) {
        if (!source.empty() && source.back() == '\r') {
            source.pop_back();
        }
        try {
            lines.push_back(TranslateLine(source));
        } catch (const SourceError& error) {
            throw std::runtime_error(name + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return lines;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 + SectionCount) {
        std::fprintf(stderr, "usage: vesk-assemble OUTPUT HEADER SECTION10 ... SECTION17\n");
        return 2;
    }
    try {
        std::string issue;
        for (const std::string& line : ReadSource(argv[2])) {
            issue += line + "\r\n";
        }
        for (int i = 0; i < SectionCount; ++i) {
            const Section& section = SectionTable[static_cast<std::size_t>(i)];
            std::string name = argv[3 + i];
            std::vector<std::string> lines = ReadSource(name);
            if (lines.size() > static_cast<std::size_t>(section.LineCount)) {
                throw std::runtime_error(name + ": " + std::to_string(lines.size()) +
                                         " lines; the viewer reads " +
                                         std::to_string(section.LineCount));
            }
            lines.resize(static_cast<std::size_t>(section.LineCount));
            issue += std::string(section.Marker) + "\r\n";
            for (const std::string& line : lines) {
                issue += line + "\r\n";
            }
        }
        std::ofstream output(argv[1], std::ios::binary | std::ios::trunc);
        output << issue;
        output.close();
        if (!output) {
            throw std::runtime_error(std::string(argv[1]) + ": cannot write it");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vesk-assemble: %s\n", error.what());
        return 1;
    }
    return 0;
}
