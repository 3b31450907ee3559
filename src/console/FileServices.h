#pragma once

// DOS-style text files: a data file read line by line, and the AnsiConsole written on the
// empty name. Every failure takes the run-time error path; nothing is returned for checking.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int MaxLineLength = 255;            // characters a line read delivers
constexpr int ConsolePieceBytes = 128;        // most bytes handed to the console in one piece
constexpr std::uint8_t EndOfFileMark = 0x1A;  // Ctrl-Z

enum class FileMode {
    Closed,
    Input,   // reading a file line by line
    Output,  // writing to the AnsiConsole
};

// A text file variable: the file's handle and its buffer.
struct TextFile {
    FileMode Mode = FileMode::Closed;
    int Handle = -1;  // the open file, -1 for the console
    // Input: bytes read ahead from the file, BufferPosition..BufferEnd not yet used.
    // Output: bytes waiting for the console, 0..BufferEnd.
    std::array<std::uint8_t, 4096> Buffer{};
    int BufferPosition = 0;
    int BufferEnd = 0;
    // Input: the file has no more bytes (a Ctrl-Z counts as the end).
    bool AtEnd = false;
};

// The directory search for an ordinary file: the path of the regular file `name` names, or
// empty. DOS names ignore case, so when no entry matches exactly, one that matches ignoring
// case is the file. A directory, a FIFO, a device or a dangling link is no ordinary file.
std::string FindOrdinaryFile(std::string_view name);

// Opens `name` for reading, positioned at its first line.
void OpenTextFile(TextFile& file, std::string_view name);

// Reads the next line into `slot`: a length byte, then up to 255 characters. A line ends at
// CR, and one LF right after the CR belongs to the line end; a lone LF is an ordinary
// character. Of a longer line the rest up to its end is skipped unread. Ctrl-Z ends the file;
// at the end the line is empty.
void ReadLine(TextFile& file, std::uint8_t* slot);

// True when nothing is left to read or the next byte is Ctrl-Z.
bool EndOfFile(TextFile& file);

// Opens the AnsiConsole: a write stream on standard output.
void OpenConsole(TextFile& file);

// Writes `text`, and with `line_end` a CR LF, to the AnsiConsole; everything written reaches
// the console before the call returns, in pieces of at most 128 bytes.
void WriteConsole(TextFile& file, std::string_view text, bool line_end);

// Ends whatever escape sequence the AnsiConsole's output so far has left open, so that the
// next write starts as text; what waits is flushed first.
void EndConsoleSequence(TextFile& file);

// Closes the file; the AnsiConsole is flushed first.
void CloseTextFile(TextFile& file);
