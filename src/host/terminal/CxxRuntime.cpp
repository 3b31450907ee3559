// What the C++ run-time does on a failure in vesk, which is built without exceptions: memory
// that runs out, and the faults libstdc++'s strings and containers report (a length past
// max_size, an index out of range). libstdc++'s own versions throw, and linking them brings in
// its exception machinery with the emergency pool it allocates as the program starts (72 KB of
// heap). Here each gives the terminal back and ends the program with one line on standard
// error.
//
// The allocation functions are the forms the program's code calls and their plain companions;
// libstdc++'s __throw_* functions are those its headers call from the code vesk uses. A form
// or a __throw_* defined nowhere here, once used, links libstdc++'s own file of them, which
// then clashes with these at link time (or, for a form of operator new, brings the pool back,
// which tests/tools/ExceptionFree.sh reports).

#include "host/terminal/Tty.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>  // libstdc++'s declarations of its __throw_* functions
#include <unistd.h>

namespace {

// The same exit code as the program's own buffers when memory runs out (DOS's heap overflow).
constexpr int OutOfMemoryExitCode = 203;

// Gives the terminal back, then writes `line` to standard error; on a terminal the wait is at
// most a second, so that one that no longer reads cannot keep the program from ending.
void GiveBackAndSay(const char* line, std::size_t length)
{
    GiveTerminalBack();
    if (isatty(STDERR_FILENO)) {
        WriteMessageWithin({line, length}, 1'000'000'000LL);
    } else if (write(STDERR_FILENO, line, length) < 0) {
        // Nothing more can be said.
    }
}

[[noreturn]] void OutOfMemory()
{
    constexpr char line[] = "vesk: out of memory\n";
    GiveBackAndSay(line, sizeof line - 1);
    _exit(OutOfMemoryExitCode);
}

// A fault of the program itself: said, then SIGABRT, as an uncaught exception would end, so
// that it leaves a core where the user keeps them.
[[noreturn]] void InternalError(const char* what)
{
    char line[256];
    int length = std::snprintf(line, sizeof line, "vesk: internal error: %s\n", what);
    if (length < 0) {
        length = 0;
    } else if (static_cast<std::size_t>(length) >= sizeof line) {
        line[sizeof line - 2] = '\n';
        length = sizeof line - 1;
    }
    GiveBackAndSay(line, static_cast<std::size_t>(length));
    std::abort();
}

void* Allocate(std::size_t size) noexcept
{
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The program sets no new-handler, so a failed allocation is the end at once.
void* operator new(std::size_t size)
{
    if (void* block = Allocate(size)) {
        return block;
    }
    OutOfMemory();
}

void* operator new[](std::size_t size)
{
    return ::operator new(size);
}

// The program's own large buffers use these: null on failure, which its run-time error path
// reports.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace std {

// A size past what an allocator can hand out is memory that cannot be had.
void __throw_bad_alloc()
{
    OutOfMemory();
}

void __throw_bad_array_new_length()
{
    OutOfMemory();
}

void __throw_length_error(const char* what)
{
    InternalError(what);
}

void __throw_logic_error(const char* what)
{
    InternalError(what);
}

// The format is one of libstdc++'s own, e.g. "%s: __n (which is %zu) >= this->size() (which is
// %zu)".
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
void __throw_out_of_range_fmt(const char* format, ...)
{
    char what[200];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(what, sizeof what, format, arguments);
    va_end(arguments);
    InternalError(what);
}
#pragma GCC diagnostic pop

}  // namespace std
