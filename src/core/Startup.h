#pragma once

// The program's entry: start-up, the data file check and the hand-over to the menu.

// Runs the program to its end; every way out goes through the host's exit.
[[noreturn]] void RunProgram();
