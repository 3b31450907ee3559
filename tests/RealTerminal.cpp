/*
 * Drives programs in real terminals from outside and learns what happened through files.
 * WriteScript produces a script that leaves its results in the scratch directory; WaitForProbe and
 * WaitForExitCode poll that directory until the files they need are there. The Scratch object must
 * outlive the terminal's script, since its destructor removes the directory.
 */
#include "RealTerminal.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives the same empty result as a command that prints nothing.
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    std::size_t count = 0;
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    pclose(pipe);
    return output;
}

std::string ReadWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it runs at least once even with a limit of
    // zero, and once more after the last sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

Scratch::Scratch()
{
    char pattern[] = "/tmp/vesk-terminal-XXXXXX";
    // mkdtemp fills in the X's of this array and returns a pointer to it; Path takes a copy before
    // the array goes.
    Path = mkdtemp(pattern);
}

Scratch::~Scratch()
{
    std::filesystem::remove_all(Path);
}

std::filesystem::path WriteScript(const Scratch& scratch, const std::string& command,
                                  const std::string& tail)
{
    std::filesystem::path script = scratch.Path / "run.sh";
    std::ofstream file(script);
    // The exit status must be saved straight after the command, before stty replaces it. The code
    // is written under a temporary name and then renamed, so exit-code never exists half written.
    // The core limit of 0 keeps a crash from leaving a core file.
    file << "cd " << Quote(scratch.Path.string()) << "\n"
         << "ulimit -c 0\n"
         << "stty -a > stty-before\n"
         << "printf 'EARLIER SCREEN LINE\\n'\n"
         << command << "\n"
         << "code=$?\n"
         << "stty -a > stty-after\n"
         << "echo \"exit=$code\"\n"
         << "echo \"$code\" > exit-code.tmp && mv exit-code.tmp exit-code\n"
         << tail << "\n";
    return script;
}

std::string ProbeCommand(const std::string& mode, const std::string& environment)
{
    // The environment and the mode go in unquoted, so the shell reads assignments such as A=1 as
    // such.
    return environment + " " + Quote(VESK_PROBE_PROGRAM) + " " + mode + " record";
}

int WaitForProbe(const Scratch& scratch, std::chrono::milliseconds limit)
{
    int pid = 0;
    WaitFor(
        [&] {
            // The whole record is read anew at each poll, so one that is empty or still being
            // written just means another round.
            std::istringstream record(ReadWholeFile(scratch.Path / "record"));
            std::string word;
            record >> word >> pid;
            return word == "ready";
        },
        limit);
    return pid;
}

int WaitForExitCode(const Scratch& scratch, std::chrono::milliseconds limit)
{
    std::filesystem::path file = scratch.Path / "exit-code";
    // Existence is enough to go on, because the script renames the file into place when it is
    // complete.
    if (!WaitFor([&] { return std::filesystem::exists(file); }, limit)) {
        return -1;
    }
    return std::stoi(ReadWholeFile(file));
}

std::string RecordedKeys(const Scratch& scratch)
{
    std::string record = ReadWholeFile(scratch.Path / "record");
    std::size_t first_line = record.find('\n');
    // The first line is the ready line; a record without a line end has no keys yet.
    return first_line == std::string::npos ? "" : record.substr(first_line + 1);
}

char ProcessState(int pid)
{
    std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // The process name stands in parentheses and may itself contain spaces or a parenthesis, so
    // the search is for the last one. The state letter comes one space after it.
    std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? '?' : stat[end + 2];
}
