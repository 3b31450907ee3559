#include "console/DosServices.h"

#include "host/Host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <link.h>
#include <new>

[[noreturn]] void ExitProgram(int exit_code)
{
    HostExit(exit_code, {});
}

namespace {

int FindLoadBase(dl_phdr_info* info, std::size_t, void* data)
{
    // The first object listed is the executable itself.
    *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
    return 1;
}

}  // namespace

std::string RunTimeErrorLine(int number, std::uintptr_t offset)
{
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %03d at %04X:%04X.", number % 1000,
                  static_cast<unsigned>((offset >> 16) & 0xFFFF),
                  static_cast<unsigned>(offset & 0xFFFF));
    return line;
}

[[noreturn]] void RunTimeError(int number, const void* place)
{
    std::uintptr_t base = 0;
    dl_iterate_phdr(FindLoadBase, &base);
    // A return address points just past the call; one byte back lies inside it, which is the
    // address that names the calling line.
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(place) - 1 - base;
    HostExit(number, RunTimeErrorLine(number, offset));
}

int DosErrorOfErrno(int error, bool writing)
{
    // DOS has far fewer error numbers than Unix has errno values; each errno goes to the DOS
    // error that a DOS user would have seen for the same trouble.
    switch (error) {
    case ENOENT: return FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return PathNotFound;
    case EMFILE:
    case ENFILE: return TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return AccessDenied;
    case EBADF: return InvalidHandle;
    case EROFS: return DiskWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return DriveNotReady;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return DiskWriteError;
    case EIO: return writing ? DeviceWriteFault : DeviceReadFault;
    case ENOMEM: return HeapOverflow;
    default: return HardwareFailure;
    }
}

std::unique_ptr<std::uint8_t[]> AllocateUnsetBytes(std::size_t size, const void* place)
{
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (!bytes) {
        RunTimeError(HeapOverflow, place);
    }
    return bytes;
}

std::unique_ptr<std::uint8_t[]> AllocateBytes(std::size_t size, const void* place)
{
    std::unique_ptr<std::uint8_t[]> bytes = AllocateUnsetBytes(size, place);
    std::memset(bytes.get(), 0, size);
    return bytes;
}
