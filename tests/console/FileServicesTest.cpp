/*
 * Checks reading of text files, lookup of file names and reporting of run-time errors against the
 * DOS behaviour that the console code reproduces. The line tests write raw bytes to a file, read
 * them back through one TextFile and compare each line together with the end-of-file answer that
 * follows it. The lookup tests fill a directory with entries of different kinds and letter cases,
 * then ask for names in other spellings. The error tests touch no files and compare formatted
 * lines and translated errno values with fixed results.
 */
#include "console/FileServices.h"

#include "Fixture.h"
#include "console/DosServices.h"
#include "console/ScreenRoutines.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::string_literals;

class LineReaderTest : public DirectoryTest {
  protected:
    // Reads `count` lines of a file holding `bytes`; each line is followed by "|eof" when the
    // end-of-file test answered true after it.
    std::vector<std::string> ReadLines(std::string_view bytes, int count)
    {
        WriteFile("LINES.TXT", bytes);
        TextFile file;
        OpenTextFile(file, "LINES.TXT");
        std::vector<std::string> lines;
        // A slot is a length byte followed by up to 255 characters, so 256 bytes hold the longest
        // line.
        std::uint8_t slot[256];
        // The caller fixes the count, so a case can read on past the end, where each further line
        // is empty and end of file stays true.
        for (int i = 0; i < count; ++i) {
            ReadLine(file, slot);
            // Taking the length from slot[0] instead of looking for a terminator keeps NUL bytes
            // in the line.
            std::string line(reinterpret_cast<char*>(slot + 1), slot[0]);
            lines.push_back(EndOfFile(file) ? line + "|eof" : line);
        }
        CloseTextFile(file);
        return lines;
    }
};

// CR ends a line and takes one directly following LF with it. So CR CR LF yields an extra empty
// line, while in LF CR the LF comes too early and stays as text.
TEST_F(LineReaderTest, LineEndsAndTheEndOfTheFile)
{
    struct Case {
        const char* name;
        // A std::string, so that a literal with the s suffix can carry a NUL. The Ctrl-Z literals
        // are split before a or c, which would otherwise be read as more hex digits.
        std::string bytes;
        std::vector<std::string> lines;
    };
    // 555 characters in one line: the first 255 fill the slot, and the other 300 must not turn up
    // as the start of the next line.
    const std::string long_line = std::string(255, 'a') + std::string(300, 'b');
    // clang-format off
    const Case cases[] = {
        {"CR LF ends",             "one\r\ntwo\r\n",                {"one", "two|eof", "|eof"}},
        {"CR alone ends",          "one\rtwo\r",                    {"one", "two|eof", "|eof"}},
        {"LF alone is text",       "one\ntwo\n",                    {"one\ntwo\n|eof", "|eof"}},
        {"one LF is swallowed",    "a\r\n\nb\r\n",                  {"a", "\nb|eof"}},
        {"LF CR",                  "a\n\rb",                        {"a\n", "b|eof"}},
        {"CR CR LF",               "a\r\r\nb",                      {"a", "", "b|eof"}},
        {"no final line end",      "last",                          {"last|eof", "|eof"}},
        {"empty file",             "",                              {"|eof", "|eof"}},
        {"Ctrl-Z ends",            "a\r\nb\x1a" "c\r\nd\r\n",       {"a", "b|eof", "|eof", "|eof"}},
        {"Ctrl-Z first",           "\x1a" "a\r\n",                  {"|eof"}},
        {"Ctrl-Z after CR LF",     "a\r\n\x1a",                     {"a|eof", "|eof"}},
        {"255 kept, rest skipped", long_line + "\r\nnext",          {std::string(255, 'a'), "next|eof"}},
        {"exactly 255",            std::string(255, 'x') + "\r\ny", {std::string(255, 'x'), "y|eof"}},
        {"Ctrl-Z past 255",        long_line + "\x1a" "c\r\nd",     {std::string(255, 'a') + "|eof", "|eof"}},
        {"NUL and high bytes",     "\x00\xff\xdb\r\n"s,             {"\x00\xff\xdb|eof"s}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadLines(c.bytes, static_cast<int>(c.lines.size())), c.lines);
    }
}

TEST_F(LineReaderTest, LineEndsSplitAcrossReadsActAsWhole)
{
    // The reader reads ahead in blocks; a CR LF or a Ctrl-Z on a block boundary must read as
    // if the file came in one piece.
    for (int length : {4094, 4095, 4096, 8191, 8192}) {
        SCOPED_TRACE(length);
        std::string first(static_cast<std::size_t>(length), 'q');
        // With length 4095 the CR is at offset 4095 and its LF at 4096, on either side of a
        // 4096-byte boundary. The second LF is text and opens line two. The Ctrl-Z comes six bytes
        // after the CR and hides the y.
        auto lines = ReadLines(first + "\r\n\nx\r\n\x1a"
                                       "y",
                               3);
        EXPECT_EQ(lines[0], std::string(255, 'q'));
        EXPECT_EQ(lines[1], "\nx|eof");
        EXPECT_EQ(lines[2], "|eof");
    }
}

TEST_F(DirectoryTest, FileExistsFindsOnlyOrdinaryFiles)
{
    WriteFile("REGULAR.DAT", "x");
    WriteFile("READONLY.DAT", "x");
    chmod("READONLY.DAT", 0444);
    WriteFile("lower.dat", "x");
    std::filesystem::create_directory("FOLDER.DAT");
    // Asserted because a pipe that was never created would also give false below, and the case
    // would pass without testing anything.
    ASSERT_EQ(mkfifo("PIPE.DAT", 0644), 0);
    std::filesystem::create_symlink("NOWHERE", "DANGLING.DAT");
    // Links are judged by their target: this one counts as a file, while the links to a missing
    // name and to a device do not.
    std::filesystem::create_symlink("REGULAR.DAT", "LINK.DAT");
    std::filesystem::create_symlink("/dev/null", "DEVICE.DAT");
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        { "REGULAR.DAT",  true},
        { "regular.dat",  true},
        {"READONLY.DAT",  true},
        {   "LOWER.DAT",  true},
        {    "LINK.DAT",  true},
        {            "",  true},
        { "MISSING.DAT", false},
        {  "FOLDER.DAT", false},
        {    "PIPE.DAT", false},
        {"DANGLING.DAT", false},
        {  "DEVICE.DAT", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.name), c.exists) << '"' << c.name << '"';
    }
}

TEST_F(DirectoryTest, CaseVariantsResolveToOneFileWhateverTheDirectoryOrder)
{
    WriteFile("vesk-01.DAT", "b");
    WriteFile("Vesk-01.dat", "a");
    // Both names match when case is ignored. The result is the one that sorts first by byte value,
    // V (56h) before v (76h), although it was created second. This needs a file system that tells
    // cases apart.
    EXPECT_EQ(FindOrdinaryFile("VESK-01.DAT"), "Vesk-01.dat");
    WriteFile("VESK-01.DAT", "exact");
    // An exact spelling is preferred once it exists; it is also the first of the three in byte
    // order.
    EXPECT_EQ(FindOrdinaryFile("VESK-01.DAT"), "VESK-01.DAT");
    std::filesystem::create_directory("sub");
    WriteFile("sub/Inner.Txt", "x");
    // The directory part comes back as it was given, and the last part takes the spelling found on
    // disk.
    EXPECT_EQ(FindOrdinaryFile("sub/INNER.TXT"), "sub/Inner.Txt");
}

TEST(RunTimeErrorTest, TheLineHasThreeDigitsAndTheOffsetInTwoHalves)
{
    EXPECT_EQ(RunTimeErrorLine(5, 0x1A2B), "Runtime error 005 at 0000:1A2B.");
    // The upper 16 bits, 0012h, go before the colon and the lower 16, ABCDh, after it.
    EXPECT_EQ(RunTimeErrorLine(203, 0x0012ABCD), "Runtime error 203 at 0012:ABCD.");
    EXPECT_EQ(RunTimeErrorLine(2, 0), "Runtime error 002 at 0000:0000.");
}

TEST(RunTimeErrorTest, ErrnoBecomesTheDosNumber)
{
    struct Case {
        int error;
        // The direction matters for EIO, which gives 160 when writing and 161 when reading.
        bool writing;
        int dos;
    };
    const Case cases[] = {
        { ENOENT, false,   2},
        {ENOTDIR, false,   3},
        { EMFILE, false,   4},
        { EACCES, false,   5},
        { EISDIR, false,   5},
        {  EBADF, false,   6},
        { ENOSPC,  true, 101},
        {  EROFS,  true, 150},
        {  ENXIO, false, 152},
        {    EIO,  true, 160},
        {    EIO, false, 161},
        { ENOMEM, false, 203},
        {  EXDEV, false, 162},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DosErrorOfErrno(c.error, c.writing), c.dos) << c.error;
    }
}

}  // namespace
