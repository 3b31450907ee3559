/*
 * Defines the one State object and manages its two large buffers. AllocateLineStore must have run
 * before LineSlot gives a usable pointer, and FreeLineStore ends the life of such pointers.
 */
#include "core/ProgramState.h"

#include "console/DosServices.h"

ProgramState State;

std::uint8_t* LineSlot(int slot)
{
    // Slots count from 1: slot 2 starts at byte 256 and slot 255 at 65024, the last 256 bytes of
    // the store.
    return State.LineStore.get() + (slot - 1) * LineSlotBytes;
}

namespace {

// One allocation of `size` bytes filled as `fill` says.
std::unique_ptr<std::uint8_t[]> AllocateBuffer(std::size_t size, BufferFill fill, const void* place)
{
    return fill == BufferFill::Zeroed ? AllocateBytes(size, place)
                                      : AllocateUnsetBytes(size, place);
}

}  // namespace

RUNTIME_CHECKED void AllocatePageBuffer(BufferFill fill)
{
    State.PageBuffer = AllocateBuffer(PageBufferBytes, fill, CALLER_PLACE);
}

RUNTIME_CHECKED void AllocateLineStore(BufferFill fill)
{
    State.LineStore = AllocateBuffer(LineStoreBytes, fill, CALLER_PLACE);
}

void FreePageBuffer()
{
    State.PageBuffer.reset();
}

void FreeLineStore()
{
    State.LineStore.reset();
}
