#pragma once

// The main menu: shows the sections, opens the chosen one, ends the program on Escape.

// Runs the menu from MenuRow; never returns.
[[noreturn]] void RunMenu();

// Writes the label of section MenuRow at the cursor in TextAttribute, with no line end;
// nothing for a row that has no section.
void DrawMenuLabel();
