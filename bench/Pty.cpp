/*
 * Runs a program on a pseudo-terminal and plays the terminal's part towards it. Bytes come in only
 * through ReadOutput, which appends them to Output, notes their arrival time, answers the
 * program's requests and samples its write count; the other waiting functions loop over it.
 * Offsets into Output tie arrivals, write ends and marker searches together, so Output may only
 * grow. A PtyProgram starts with StartInPty and needs StopProgram at the end to reap the process
 * and close the terminal.
 */
#include "Pty.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::string_view CursorRequest = "\x1b[6n";
// The cursor after vesk's probe glyph at the start of row 2, when it is one cell wide.
constexpr std::string_view CursorReport = "\x1b[2;2R";
// The terminal answers the version request of vesk's probe as xterm does, so that vesk
// relies on its erase and scroll colours as it does in xterm.
constexpr std::string_view VersionRequest = "\x1b[>0q";
constexpr std::string_view VersionReport = "\x1bP>|XTerm(379)\x1b\\";

// Prints errno, so it has to be called straight after the call that failed, before anything else
// can change it.
[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "pty: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void AnswerRequests(PtyProgram& program)
{
    std::size_t at = program.Answered;
    for (;;) {
        std::size_t cursor = program.Output.find(CursorRequest, at);
        std::size_t version = program.Output.find(VersionRequest, at);
        if (cursor == std::string::npos && version == std::string::npos) {
            break;
        }
        // A request that was not found is npos, the largest value, so this comparison also picks
        // the right one when only one is present. Replies go out in the order the requests were
        // written.
        bool version_first = version < cursor;
        SendBytes(program, version_first ? VersionReport : CursorReport);
        at = version_first ? version + VersionRequest.size() : cursor + CursorRequest.size();
    }
    // A request cut by the read's end is found next time.
    std::size_t keep = VersionRequest.size() - 1;
    // The longest request has 5 bytes, so the last 4 are searched again: after 100 bytes without a
    // request the next search starts at 96. The maximum with `at` keeps an answered request from
    // being answered twice.
    program.Answered =
        std::max(at, program.Output.size() > keep ? program.Output.size() - keep : 0);
}

// The bytes the program has written so far, as the kernel counts them.
void SampleWrites(PtyProgram& program)
{
    if (!program.TrackWrites || program.Pid <= 0) {
        return;
    }
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(program.Pid));
    std::FILE* io = std::fopen(path, "r");
    if (io == nullptr) {
        return;
    }
    char line[128];
    while (std::fgets(line, sizeof line, io) != nullptr) {
        if (std::strncmp(line, "wchar:", 6) == 0) {
            auto written = static_cast<std::size_t>(std::strtoull(line + 6, nullptr, 10));
            // The total serves as an offset in Output only while the program writes nowhere but to
            // its terminal. Writes that fall between two samples merge into one entry, and an
            // unchanged total adds none.
            if (written > 0 && (program.WriteEnds.empty() || program.WriteEnds.back() != written)) {
                program.WriteEnds.push_back(written);
            }
            break;
        }
    }
    std::fclose(io);
}

// poll() on the terminal for up to `timeout_ms`, sampling the writes once a millisecond
// meanwhile where they are tracked.
int PollOutput(PtyProgram& program, int timeout_ms)
{
    pollfd in{program.Master, POLLIN, 0};
    if (!program.TrackWrites) {
        return poll(&in, 1, timeout_ms);
    }
    long long deadline = MonotonicNs() + timeout_ms * 1'000'000LL;
    for (;;) {
        SampleWrites(program);
        int ready = poll(&in, 1, 1);
        // An error (-1) ends the wait as well, and is returned before the clock is read so that
        // errno still belongs to poll().
        if (ready != 0 || MonotonicNs() >= deadline) {
            return ready;
        }
    }
}

}  // namespace

long long MonotonicNs()
{
    // The monotonic clock is not moved when the system's date is set, so differences between two
    // readings are true durations.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

PtyProgram StartInPty(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& directory)
{
    // execve wants null-terminated arrays of char pointers. These point into the caller's strings,
    // and they are built before the fork so that the child has little left to do.
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<char*> variables;
    for (const std::string& variable : environment) {
        variables.push_back(const_cast<char*>(variable.c_str()));
    }
    variables.push_back(nullptr);

    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    PtyProgram program;
    program.StartNs = MonotonicNs();
    // The child gets the new terminal as its standard input, output and error, so its failure
    // messages below arrive in Output and not on the benchmark's own standard error.
    program.Pid = forkpty(&program.Master, nullptr, nullptr, &size);
    if (program.Pid < 0) {
        Fail("forkpty");
    }
    if (program.Pid == 0) {
        if (chdir(directory.c_str()) != 0) {
            std::fprintf(stderr, "pty: cannot enter %s\n", directory.c_str());
            _exit(127);
        }
        execve(arguments[0], arguments.data(), variables.data());
        std::fprintf(stderr, "pty: cannot start %s: %s\n", arguments[0], std::strerror(errno));
        // _exit, not exit: the child must not flush stdio buffers or run exit handlers it copied
        // from the parent.
        _exit(127);
    }
    return program;
}

bool ReadOutput(PtyProgram& program, int timeout_ms)
{
    if (program.Ended) {
        return false;
    }
    int ready = PollOutput(program, timeout_ms);
    if (ready < 0 && errno == EINTR) {
        return false;
    }
    if (ready < 0) {
        Fail("poll");
    }
    if (ready == 0) {
        return false;
    }
    char bytes[65536];
    std::size_t wanted =
        program.ReadChunk ? std::min(program.ReadChunk, sizeof bytes) : sizeof bytes;
    ssize_t count = read(program.Master, bytes, wanted);
    if (count <= 0) {
        // EIO: every process on the program's side has closed the terminal.
        program.Ended = true;
        return false;
    }
    program.Output.append(bytes, static_cast<std::size_t>(count));
    // Noted before the answers and the pause below, so that neither delays the recorded time.
    program.Arrivals.push_back({MonotonicNs(), program.Output.size()});
    AnswerRequests(program);
    SampleWrites(program);
    // The pause is slept in 1 ms steps where writes are tracked, so a 10 ms pause still samples
    // about ten times. A pause of 0 leaves nothing to wait for.
    for (long long until = MonotonicNs() + program.ReadPauseMs * 1'000'000LL;
         MonotonicNs() < until;) {
        poll(nullptr, 0, program.TrackWrites ? 1 : program.ReadPauseMs);
        SampleWrites(program);
    }
    return true;
}

bool ReadUntilCount(PtyProgram& program, std::string_view marker, std::size_t from,
                    std::size_t count, int timeout_ms)
{
    long long deadline = MonotonicNs() + timeout_ms * 1'000'000LL;
    std::size_t seen = 0;
    std::size_t at = from;
    for (;;) {
        for (std::size_t found = program.Output.find(marker, at); found != std::string::npos;
             found = program.Output.find(marker, at)) {
            ++seen;
            at = found + marker.size();
        }
        // Checked before any read, so markers already in Output count even with no time left.
        if (seen >= count) {
            return true;
        }
        // A marker cut by the read's end is searched again next time.
        at = std::max(at, program.Output.size() >= marker.size()
                              ? program.Output.size() - marker.size() + 1
                              : std::size_t{0});
        long long left_ms = (deadline - MonotonicNs()) / 1'000'000LL;
        if (left_ms <= 0 || program.Ended) {
            return false;
        }
        ReadOutput(program, static_cast<int>(left_ms));
    }
}

bool ReadUntilQuiet(PtyProgram& program, int quiet_ms, int timeout_ms)
{
    long long deadline = MonotonicNs() + timeout_ms * 1'000'000LL;
    while (MonotonicNs() < deadline) {
        // The end of the program also makes ReadOutput return false, and so counts as quiet.
        if (!ReadOutput(program, quiet_ms)) {
            return true;
        }
    }
    return false;
}

bool ReadUntilSettled(PtyProgram& program, int quiet_ms, int timeout_ms)
{
    // Only bytes read from here on count as the awaited output, so call this right after sending a
    // key, with no read between.
    std::size_t from = program.Output.size();
    long long deadline = MonotonicNs() + timeout_ms * 1'000'000LL;
    while (program.Output.size() == from && !program.Ended) {
        long long left_ms = (deadline - MonotonicNs()) / 1'000'000LL;
        if (left_ms <= 0) {
            return false;
        }
        ReadOutput(program, static_cast<int>(left_ms));
    }
    // This wait has a time limit of its own, so the whole call can take about twice `timeout_ms`.
    ReadUntilQuiet(program, quiet_ms, timeout_ms);
    return program.Output.size() > from;
}

long long ArrivalNs(const PtyProgram& program, std::size_t offset)
{
    // Finds the first read whose End lies beyond the offset. With Ends 100 and 250, offset 99
    // belongs to the first read, 100 to the second, and 250 has not arrived and gives -1. The
    // binary search relies on Ends rising, which holds because a read is recorded only when it
    // brought bytes.
    auto found = std::upper_bound(
        program.Arrivals.begin(), program.Arrivals.end(), offset,
        [](std::size_t value, const PtyArrival& arrival) { return value < arrival.End; });
    return found == program.Arrivals.end() ? -1 : found->TimeNs;
}

void SendBytes(PtyProgram& program, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t written = write(program.Master, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // the program has gone; what it did is in its output
        }
        // The terminal may accept only part of the bytes; the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

int StopProgram(PtyProgram& program)
{
    int status = 0;
    // A result of 0 means still running. Once a waitpid here has reaped the program, later ones
    // return -1, not 0, so no signal goes to a process id that may have been reused.
    if (program.Pid > 0 && waitpid(program.Pid, &status, WNOHANG) == 0) {
        kill(program.Pid, SIGTERM);
        for (int tries = 0; tries < 100 && waitpid(program.Pid, &status, WNOHANG) == 0; ++tries) {
            // Reading on while waiting lets a program blocked on a full terminal finish its output
            // and exit.
            ReadOutput(program, 10);
        }
        if (waitpid(program.Pid, &status, WNOHANG) == 0) {
            kill(program.Pid, SIGKILL);
            waitpid(program.Pid, &status, 0);
        }
    }
    // Makes a second call harmless: it neither waits nor signals, and returns 0.
    program.Pid = -1;
    if (program.Master >= 0) {
        close(program.Master);
        program.Master = -1;
    }
    return status;
}

std::vector<std::size_t> MarkerEnds(std::string_view text, std::string_view marker,
                                    std::size_t from)
{
    std::vector<std::size_t> ends;
    // Matches do not overlap, as the search resumes past each one. An empty marker would never
    // advance, so `marker` must hold at least one byte.
    for (std::size_t found = text.find(marker, from); found != std::string_view::npos;
         found = text.find(marker, found + marker.size())) {
        ends.push_back(found + marker.size());
    }
    return ends;
}
