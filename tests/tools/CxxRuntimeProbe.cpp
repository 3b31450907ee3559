// vesk's C++ run-time failures, each in a process of its own, built as vesk is (no
// exceptions, the host's allocation functions): `new SIZE` and `nothrow SIZE` allocate SIZE
// bytes, `length SIZE` reserves a string of SIZE, `range INDEX` reads a 3-element vector at
// INDEX. The plain phase is set first, so that giving the terminal back writes its reset to
// standard output.

#include "host/terminal/Tty.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Where a block goes, so that the compiler cannot take its allocation out.
void* volatile Kept = nullptr;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: vesk-cxx-runtime-probe new|nothrow|length|range NUMBER\n", stderr);
        return 2;
    }
    std::string_view what = argv[1];
    std::size_t number = std::strtoull(argv[2], nullptr, 10);
    SetResetPhase(PlainPhase);
    if (what == "new") {
        void* block = ::operator new(number);
        Kept = block;
        std::printf("allocated %d\n", block != nullptr);
        ::operator delete(block);
    } else if (what == "nothrow") {
        char* block = new (std::nothrow) char[number];
        Kept = block;
        std::puts(block ? "allocated" : "null");
        delete[] block;
    } else if (what == "length") {
        std::string text;
        text.reserve(number);
        std::printf("reserved %zu\n", text.capacity());
    } else if (what == "range") {
        std::vector<int> values(3, 7);
        std::printf("value %d\n", values.at(number));
    } else {
        return 2;
    }
    SetResetPhase(NothingToReset);
    return 0;
}
