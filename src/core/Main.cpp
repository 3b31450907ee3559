/*
 * Enters RunProgram, which leaves through the host's exit and never returns.
 */
#include "core/Startup.h"

int main()
{
    RunProgram();
}
