#pragma once

// Helpers for the tests that run vesk and vesk-host-probe in real terminals (tmux panes,
// terminal emulators under Xvfb): shell commands, files, polling, scratch directories and the
// script a terminal runs.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

// The menu's eight labels as vesk shows them, on rows 10 to 17 from column 9 (1-based), in
// black on light grey; the lit one in white.
inline const char* const MenuLabels[] = {
    "  07/94 Tarvel Info", "     Interviews",       "    Contributors",    " Quotes Of The Month",
    "    Rumor Or Fact",   "Cool Guy Of The Month", "  Ansi Of The Month", "     Contest Fun"};
constexpr int MenuFirstRow = 10;
constexpr int MenuLabelColumn = 9;

// `text` as one single-quoted shell word.
std::string Quote(const std::string& text);

// Runs `command` through the shell and returns what it wrote to standard output.
std::string RunCommand(const std::string& command);

std::string ReadWholeFile(const std::filesystem::path& path);

// Polls `done` until it holds or `limit` has passed.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A temporary directory, removed with everything in it.
class Scratch {
  public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::filesystem::path Path;
};

// A script for a terminal, written as run.sh in `scratch`: the terminal's settings before and
// after `command` (files stty-before, stty-after), a line of the user's screen before it, and
// its exit code in the file exit-code; then `tail`, which keeps the terminal open.
std::filesystem::path WriteScript(const Scratch& scratch, const std::string& command,
                                  const std::string& tail = "exec sleep 600");

// The probe's command line for `mode`, its record file in the script's directory.
std::string ProbeCommand(const std::string& mode, const std::string& environment);

// The process id the probe wrote once its picture was up; 0 when it did not come.
int WaitForProbe(const Scratch& scratch,
                 std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// The exit code the script recorded; -1 when none came in time.
int WaitForExitCode(const Scratch& scratch,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// A process's state letter in /proc (R running, S sleeping, T stopped, ...); '?' for none.
char ProcessState(int pid);

// The keys the probe recorded, one "0 scan" or "character" line each, without its "ready".
std::string RecordedKeys(const Scratch& scratch);
