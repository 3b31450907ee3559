#pragma once

// A program in a pseudo-terminal of its own, for the benchmarks that look at what a reader's
// terminal receives: every byte it writes, with the time each read brought it in. The
// terminal answers a cursor position request (ESC [ 6 n) at once, as a terminal that draws
// box glyphs one cell wide does, so vesk's start-up probe costs no time-out.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

long long MonotonicNs();

struct PtyArrival {
    long long TimeNs = 0;  // when the read returned
    std::size_t End = 0;   // Output's size after it
};

struct PtyProgram {
    pid_t Pid = -1;
    int Master = -1;        // the terminal's side; -1 once closed
    long long StartNs = 0;  // just before the fork
    std::string Output;     // everything read so far
    std::vector<PtyArrival> Arrivals;
    std::size_t Answered = 0;  // Output up to here has been searched for requests
    bool Ended = false;        // the program's side of the terminal went away
    // When not 0, reads take at most this many bytes each and then wait ReadPauseMs: a
    // reader on a slow link.
    std::size_t ReadChunk = 0;
    int ReadPauseMs = 0;
    // When set, the program's write count (wchar of /proc/PID/io) is sampled at least once a
    // millisecond while its output is read, and each new value kept in WriteEnds: the
    // offsets in Output where one of its writes ended, so that frames can be told apart
    // however the reader takes them in.
    bool TrackWrites = false;
    std::vector<std::size_t> WriteEnds;
};

// Starts `argv` (argv[0] a path) in `directory` in a new 80x25 terminal with exactly the
// environment `environment` ("NAME=value"). Fails with a message on standard error and exit
// code 1 when the terminal or the process cannot be had.
PtyProgram StartInPty(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment, const std::string& directory);

// Waits up to `timeout_ms` for output and reads what has come; false on a time-out or once
// the program's side has gone.
bool ReadOutput(PtyProgram& program, int timeout_ms);

// Reads until `Output` holds `count` occurrences of `marker` from offset `from`; false when
// `timeout_ms` passed first or the program ended.
bool ReadUntilCount(PtyProgram& program, std::string_view marker, std::size_t from,
                    std::size_t count, int timeout_ms);

// Reads until no output has come for `quiet_ms`, at most `timeout_ms` in all; false on the
// time-out.
bool ReadUntilQuiet(PtyProgram& program, int quiet_ms, int timeout_ms);

// Waits up to `timeout_ms` for the first output, then reads until none has come for
// `quiet_ms`: the output a key causes, to its last byte before a quiet gap. False when
// nothing came.
bool ReadUntilSettled(PtyProgram& program, int quiet_ms, int timeout_ms);

// The time the byte at `offset` of Output came in.
long long ArrivalNs(const PtyProgram& program, std::size_t offset);

void SendBytes(PtyProgram& program, std::string_view bytes);

// Ends the program (SIGTERM, then SIGKILL after a second) unless it has ended, and returns its
// wait status.
int StopProgram(PtyProgram& program);

// The offsets just past each occurrence of `marker` in `text` from `from` on.
std::vector<std::size_t> MarkerEnds(std::string_view text, std::string_view marker,
                                    std::size_t from);
