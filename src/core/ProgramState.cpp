#include "core/ProgramState.h"

#include "console/DosServices.h"

ProgramState State;

std::uint8_t* LineSlot(int slot)
{
    return State.LineStore.get() + (slot - 1) * LineSlotBytes;
}

RUNTIME_CHECKED void AllocatePageBuffer()
{
    State.PageBuffer = AllocateBytes(PageBufferBytes, CALLER_PLACE);
}

RUNTIME_CHECKED void AllocateLineStore()
{
    State.LineStore = AllocateBytes(LineStoreBytes, CALLER_PLACE);
}

void FreePageBuffer()
{
    State.PageBuffer.reset();
}

void FreeLineStore()
{
    State.LineStore.reset();
}
