#include "core/ProgramState.h"

#include "console/DosServices.h"

ProgramState State;

std::uint8_t* LineSlot(int slot)
{
    return State.LineStore.get() + (slot - 1) * LineSlotBytes;
}

__attribute__((noinline)) void AllocatePageBuffer()
{
    State.PageBuffer = AllocateBytes(PageBufferBytes, __builtin_return_address(0));
}

__attribute__((noinline)) void AllocateLineStore()
{
    State.LineStore = AllocateBytes(LineStoreBytes, __builtin_return_address(0));
}

void FreePageBuffer()
{
    State.PageBuffer.reset();
}

void FreeLineStore()
{
    State.LineStore.reset();
}
