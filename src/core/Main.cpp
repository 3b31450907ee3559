#include "core/Driver.h"

int main()
{
    RunProgram();
}
