#include "console/FileServices.h"

#include "console/AnsiDriver.h"
#include "console/DosServices.h"
#include "console/ScreenRoutines.h"
#include "console/TextConsole.h"
#include "host/Host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool IsRegularFile(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

[[noreturn]] void FailWithErrno(bool writing, const void* place)
{
    RunTimeError(DosErrorOfErrno(errno, writing), place);
}

// Reads the next block of the file into the buffer; false at the end of the file.
bool FillBuffer(TextFile& file, const void* place)
{
    file.BufferPosition = 0;
    file.BufferEnd = 0;
    for (;;) {
        ssize_t count = read(file.Handle, file.Buffer.data(), file.Buffer.size());
        if (count > 0) {
            file.BufferEnd = static_cast<int>(count);
            return true;
        }
        if (count == 0) {
            file.AtEnd = true;
            return false;
        }
        if (errno != EINTR) {
            FailWithErrno(false, place);
        }
    }
}

// The first `byte` in [start, end), or `end` when there is none.
const std::uint8_t* FindByte(const std::uint8_t* start, const std::uint8_t* end, std::uint8_t byte)
{
    const void* found = std::memchr(start, byte, static_cast<std::size_t>(end - start));
    return found ? static_cast<const std::uint8_t*>(found) : end;
}

// True when a byte is ready at BufferPosition, reading ahead when needed.
bool HaveByte(TextFile& file, const void* place)
{
    if (file.BufferPosition < file.BufferEnd) {
        return true;
    }
    return !file.AtEnd && FillBuffer(file, place);
}

void RequireMode(const TextFile& file, FileMode mode, const void* place)
{
    if (file.Mode == mode) {
        return;
    }
    if (file.Mode == FileMode::Closed) {
        RunTimeError(FileNotOpen, place);
    }
    RunTimeError(mode == FileMode::Input ? FileNotOpenForInput : FileNotOpenForOutput, place);
}

// Hands the waiting output to the console driver as one piece.
void FlushConsole(TextFile& file)
{
    if (file.BufferEnd == 0) {
        return;
    }
    AnsiWriteCooked(file.Buffer.data(), static_cast<std::size_t>(file.BufferEnd));
    file.BufferEnd = 0;
    // DOS looks for Ctrl-C whenever it writes to the console, whatever the break setting.
    if (HostBreakPending()) {
        ExitProgram(255);
    }
}

// While anything drawn can be seen, every write shows in a frame of its own, so that a reader
// follows the drawing at the display's pace as on the PC, where the driver was no faster.
// Behind a black palette the writes run at full speed and nothing is shown.
void ShowWrite()
{
    if (Pc.ScreenTaken && Pc.Palette != PaletteTable{}) {
        WaitRetrace();
    }
}

void CloseHandle(TextFile& file, const void* place)
{
    int handle = file.Handle;
    file.Mode = FileMode::Closed;
    file.Handle = -1;
    if (handle >= 0 && close(handle) != 0 && errno != EINTR) {
        FailWithErrno(false, place);
    }
}

}  // namespace

std::string FindOrdinaryFile(std::string_view name)
{
    std::string path(name);
    if (path.empty()) {
        return {};
    }
    struct stat entry {};
    if (lstat(path.c_str(), &entry) == 0) {
        return IsRegularFile(path) ? path : std::string();
    }
    if (errno != ENOENT) {
        return {};
    }
    std::size_t slash = path.rfind('/');
    std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string prefix = slash == std::string::npos ? "" : directory;
    DIR* listing = opendir(directory.c_str());
    if (!listing) {
        return {};
    }
    // Several names may differ only in case; the first in byte order is taken, so the choice
    // does not depend on the order the directory lists them in.
    std::string found;
    while (dirent* item = readdir(listing)) {
        std::string candidate = prefix + item->d_name;
        if (strcasecmp(item->d_name, base.c_str()) == 0 && (found.empty() || candidate < found) &&
            IsRegularFile(candidate)) {
            found = candidate;
        }
    }
    closedir(listing);
    return found;
}

RUNTIME_CHECKED void OpenTextFile(TextFile& file, std::string_view name)
{
    const void* place = CALLER_PLACE;
    if (file.Mode != FileMode::Closed) {
        CloseTextFile(file);
    }
    std::string path = FindOrdinaryFile(name);
    if (path.empty()) {
        path = std::string(name);
    }
    // O_NONBLOCK keeps a FIFO that took the file's place from stalling the open.
    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (handle < 0) {
        FailWithErrno(false, place);
    }
    struct stat status {};
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(handle);
        RunTimeError(status.st_mode != 0 && S_ISDIR(status.st_mode) ? AccessDenied : FileNotFound,
                     place);
    }
    fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    file = TextFile{};
    file.Mode = FileMode::Input;
    file.Handle = handle;
}

RUNTIME_CHECKED void ReadLine(TextFile& file, std::uint8_t* slot)
{
    const void* place = CALLER_PLACE;
    RequireMode(file, FileMode::Input, place);
    int length = 0;
    while (HaveByte(file, place)) {
        const std::uint8_t* start = file.Buffer.data() + file.BufferPosition;
        const std::uint8_t* end = file.Buffer.data() + file.BufferEnd;
        // The line runs to the first CR or Ctrl-Z: the CR is looked for first, then a Ctrl-Z
        // only in the bytes before it.
        const std::uint8_t* stop = FindByte(start, end, '\r');
        stop = FindByte(start, stop, EndOfFileMark);
        int room = MaxLineLength - length;
        int keep = static_cast<int>(std::min<std::ptrdiff_t>(stop - start, room));
        std::memcpy(slot + 1 + length, start, static_cast<std::size_t>(keep));
        length += keep;
        file.BufferPosition += static_cast<int>(stop - start);
        if (stop == end) {
            continue;
        }
        if (*stop == EndOfFileMark) {
            // The mark stays unread, so every later read meets it again.
            file.AtEnd = true;
            break;
        }
        ++file.BufferPosition;  // the CR
        if (HaveByte(file, place) && file.Buffer[file.BufferPosition] == '\n') {
            ++file.BufferPosition;
        }
        break;
    }
    slot[0] = static_cast<std::uint8_t>(length);
}

RUNTIME_CHECKED bool EndOfFile(TextFile& file)
{
    const void* place = CALLER_PLACE;
    RequireMode(file, FileMode::Input, place);
    if (file.BufferPosition == file.BufferEnd && !file.AtEnd) {
        FillBuffer(file, place);
    }
    return file.BufferPosition == file.BufferEnd ||
           file.Buffer[file.BufferPosition] == EndOfFileMark;
}

void OpenConsole(TextFile& file)
{
    if (file.Mode != FileMode::Closed) {
        CloseTextFile(file);
    }
    file = TextFile{};
    file.Mode = FileMode::Output;
}

RUNTIME_CHECKED void WriteConsole(TextFile& file, std::string_view text, bool line_end)
{
    const void* place = CALLER_PLACE;
    RequireMode(file, FileMode::Output, place);
    auto append = [&file](std::string_view bytes) {
        while (!bytes.empty()) {
            std::size_t room = static_cast<std::size_t>(ConsolePieceBytes - file.BufferEnd);
            std::size_t count = std::min(room, bytes.size());
            std::memcpy(file.Buffer.data() + file.BufferEnd, bytes.data(), count);
            file.BufferEnd += static_cast<int>(count);
            bytes.remove_prefix(count);
            if (file.BufferEnd == ConsolePieceBytes) {
                FlushConsole(file);
            }
        }
    };
    append(text);
    if (line_end) {
        append("\r\n");
    }
    FlushConsole(file);
    ShowWrite();
}

RUNTIME_CHECKED void EndConsoleSequence(TextFile& file)
{
    RequireMode(file, FileMode::Output, CALLER_PLACE);
    FlushConsole(file);
    EndAnsiSequence();
}

RUNTIME_CHECKED void CloseTextFile(TextFile& file)
{
    const void* place = CALLER_PLACE;
    if (file.Mode == FileMode::Closed) {
        RunTimeError(FileNotOpen, place);
    }
    if (file.Mode == FileMode::Output) {
        FlushConsole(file);
    }
    CloseHandle(file, place);
}
