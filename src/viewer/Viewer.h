#pragma once

// The section viewer: renders the section MenuRow into PageBuffer, page by page, then shows it
// in a 20-row window under the frame's header with a position gauge, and scrolls it.

#include <cstdint>
#include <string_view>

// Renders and shows the section MenuRow, opened by the key OpenKey; returns when the reader
// leaves with Enter or Escape.
void ViewSection();

// Draws the section MenuRow into PageBuffer through the AnsiConsole, which stays open.
void RenderSection();

// Screen bytes 800 to 3999 (rows 6 to 25) := PageBuffer bytes offset + 800 onward.
void ShowWindow(int offset);

// The percentage and bar for scroll position `top_row` of a view of `view_rows` rows.
void ShowGauge(std::uint16_t top_row, std::uint16_t view_rows);

// Draws `bar` on the track (row 3, columns 53 to 67) and `percent` on row 2 from column 64.
void DrawGauge(std::string_view bar, int percent);
