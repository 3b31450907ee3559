// vesk-picture NAME ART.ans OUTPUT.cpp: draws one of the program's built-in pictures from its
// ANSI source with vesk's own console driver, on a cleared 80x25 screen as DOS's TYPE would
// show it, and writes a C++ source that defines the ScreenImage NAME (console/Pictures.h):
// the header 80, 25, 4000 in 16-bit little-endian, then the 4000 bytes of cells. The build
// runs it, so the program carries the pictures and reads nothing at run time.
//
// A picture must fit the screen: art that scrolls would lose its top rows, so it fails here,
// at build time, rather than showing a different picture.

#include "ArtFile.h"
#include "console/TextConsole.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int BytesPerLine = 16;

// The source text: the image's bytes in hex, the header on a line of its own, then each row of
// cells over ten lines under a comment with its number.
std::string PictureSource(const std::string& name, const std::string& art_name)
{
    std::string art_file = art_name.substr(art_name.find_last_of('/') + 1);
    std::string text = "// " + name + ", drawn by vesk-picture from " + art_file +
                       ": edit the .ans, not this file.\n\n#include \"console/Pictures.h\"\n\n"
                       "const ScreenImage " +
                       name + " = {{\n    // columns, rows, bytes of cells\n   ";
    char byte_text[8];
    const int header[] = {ScreenColumns, ScreenRows, ScreenBytes};
    for (int value : header) {
        std::snprintf(byte_text, sizeof byte_text, " 0x%02X,", value & 0xFF);
        text += byte_text;
        std::snprintf(byte_text, sizeof byte_text, " 0x%02X,", value >> 8);
        text += byte_text;
    }
    text += "\n";
    for (int at = 0; at < ScreenBytes; ++at) {
        if (at % RowBytes == 0) {
            text += "    // row " + std::to_string(at / RowBytes + 1) + "\n";
        }
        if (at % BytesPerLine == 0) {
            text += "   ";
        }
        std::snprintf(byte_text, sizeof byte_text, " 0x%02X,", Pc.TextScreen[at]);
        text += byte_text;
        if (at % BytesPerLine == BytesPerLine - 1) {
            text += "\n";
        }
    }
    text += "}};\n";
    return text;
}

// Writes `text` to `name` through a file beside it, so that a failed run leaves no half
// source for the next build to take as done.
bool WriteWholeFile(const std::string& name, const std::string& text, std::string& error)
{
    std::string partial = name + ".partial";
    std::FILE* file = std::fopen(partial.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    int write_errno = errno;
    if (std::fclose(file) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (written && std::rename(partial.c_str(), name.c_str()) != 0) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        error = std::strerror(write_errno);
        std::remove(partial.c_str());
    }
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: vesk-picture NAME ART.ans OUTPUT.cpp\n");
        return 2;
    }
    std::string name = argv[1];
    std::string art_name = argv[2];
    std::string output_name = argv[3];

    std::vector<std::uint8_t> art;
    if (!ReadArtFile("vesk-picture", art_name, art)) {
        return 1;
    }
    std::vector<std::uint8_t> scrolled_rows;
    DrawArt(art, scrolled_rows);
    if (!scrolled_rows.empty()) {
        std::fprintf(stderr,
                     "vesk-picture: %s does not fit the 80x25 screen: it scrolls %zu row(s) off "
                     "the top (a 25th line end, or a glyph in column 80 of row 25)\n",
                     art_name.c_str(), scrolled_rows.size() / RowBytes);
        return 1;
    }
    std::string error;
    if (!WriteWholeFile(output_name, PictureSource(name, art_name), error)) {
        std::fprintf(stderr, "vesk-picture: cannot write %s: %s\n", output_name.c_str(),
                     error.c_str());
        return 1;
    }
    return 0;
}
