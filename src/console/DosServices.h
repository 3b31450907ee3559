#pragma once

// What DOS and the language run-time give the program besides files: the end of the process,
// the run-time error path and memory for the large buffers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// DOS and run-time error numbers the program can end with.
enum DosError : int {
    FileNotFound = 2,
    PathNotFound = 3,
    TooManyOpenFiles = 4,
    AccessDenied = 5,
    InvalidHandle = 6,
    DiskWriteError = 101,
    FileNotOpen = 103,
    FileNotOpenForInput = 104,
    FileNotOpenForOutput = 105,
    DiskWriteProtected = 150,
    DriveNotReady = 152,
    DeviceWriteFault = 160,
    DeviceReadFault = 161,
    HardwareFailure = 162,
    HeapOverflow = 203,
};

// Ends the program with `exit_code` and no message.
[[noreturn]] void ExitProgram(int exit_code);

// The place a failing call is reported at: the return address of the routine the program
// called (a file service, a buffer allocation), so that the error line names the program's own
// line. Such a routine is RUNTIME_CHECKED, kept out of line so that it has a return address.
#define RUNTIME_CHECKED [[gnu::noinline]]
#define CALLER_PLACE __builtin_return_address(0)

// The run-time error path: "Runtime error NNN at XXXX:XXXX." on standard output, exit code
// NNN. `place` is the return address of the failing call; it is printed as the offset within
// the executable (its high and low 16 bits), which `addr2line -e vesk 0x...` turns into a line.
[[noreturn]] void RunTimeError(int number, const void* place);

// The line RunTimeError prints for `number` at executable offset `offset`.
std::string RunTimeErrorLine(int number, std::uintptr_t offset);

// The DOS number for a failed open, read or close (`errno` in, error number out); `writing`
// picks the write-failure numbers.
int DosErrorOfErrno(int error, bool writing);

// `size` bytes of zeroed memory, or run-time error 203 at `place` when there is none.
std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t size, const void* place);

// The same with the bytes left as the heap hands them out, for a user that reads only what it
// has written.
std::unique_ptr<std::uint8_t[]> AllocateUnsetBytes(std::size_t size, const void* place);
