// Preloaded into vesk: malloc fails for every request from 3,000 bytes up to, not including,
// 60,000, and serves the rest. The program's own buffers (64 KB) are had and start-up passes;
// the host's frame buffer, which grows past 3,000 bytes in the menu's slide-in, is not.

#include <cerrno>
#include <cstddef>

extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size)
{
    if (size >= 3000 && size < 60000) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}
