#pragma once

// The diff: the bytes that take the terminal from the frame it shows to the next one, only
// the cells that changed, a vertical shift of rows as a terminal scroll, the cursor last. No
// I/O here; the host writes what this appends.

#include "host/terminal/PackedRows.h"
#include "host/terminal/ShownFrame.h"
#include "host/terminal/TerminalCapabilities.h"

#include <string>

// Appends the bytes that show `next`: everything when `model` is not valid (the border
// included), else only what differs. `model` becomes what the terminal then shows: `next`,
// except that a blank cell keeps whatever foreground the terminal had set when it was
// written (a blank is sent without changing the foreground, unless the cursor is on it).
// Appends nothing when nothing differs. A frame starts from the colours, cursor and scroll
// region the one before left; one of more than about 1 KB is wrapped in a synchronized
// update.
void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const TerminalCapabilities& terminal);

// The same, with the cells of `next` packed already in `packed` (PackedRows::PackRows).
void AppendFrame(std::string& out, TerminalModel& model, const ShownFrame& next,
                 const PackedFrame& packed, const TerminalCapabilities& terminal);
