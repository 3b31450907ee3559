#include "viewer/Viewer.h"

#include "core/ProgramState.h"

// FIXME: the viewer is not written yet; until it is, a section view ends as soon as it
// starts, the way leaving it would.
void ViewSection()
{
    State.SkipSlideIn = true;
}
