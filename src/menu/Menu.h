#pragma once

// The main menu: shows the sections, opens the chosen one, ends the program on Escape.

// Runs the menu from MenuRow; never returns.
[[noreturn]] void RunMenu();
