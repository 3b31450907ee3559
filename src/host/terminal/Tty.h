#pragma once

// The tty: the terminal as a file. Raw mode, reads that wait in the kernel, writes, its size,
// the clock, and giving the terminal back as it was on every way out, from the signal
// handlers too.

#include <cstddef>
#include <string>
#include <string_view>

// Exit code when there is no terminal to run on, or it went away (README, "Exit codes").
constexpr int NoTerminalExitCode = 1;

long long NowNs();
void SleepUntil(long long time_ns);

// Writes all of `bytes`, waiting while the terminal is slow; a terminal that has gone away
// ends the program (TerminalLost).
void WriteAll(const char* bytes, std::size_t length);

// Bytes on their way to the terminal, and when the last write of them went out.
struct TtyOutput {
    std::string Bytes;               // appended and not yet written
    long long LastWriteStartNs = 0;  // when the last Flush began and ended
    long long LastWriteEndNs = 0;

    void Append(std::string_view bytes)
    {
        Bytes += bytes;
    }
    // Writes what is appended, if anything, and times the write.
    void Flush();
};

// Reads what the terminal has sent into `input`, waiting up to `timeout_ns` (negative: no
// limit) for something to come. False when nothing came (a time-out or a wake-up). The
// terminal gone (end of input, a hang-up, EIO) ends the program.
bool ReadTtyWithin(std::string& input, long long timeout_ns);
// The same with the time-out in ms (-1: no limit).
bool ReadTty(std::string& input, int timeout_ms);

// The terminal's size, or 80x25 when it does not say.
void ReadTerminalSize(int& columns, int& rows);

// Keeps the terminal's settings to give back; false when they cannot be read.
bool SaveTerminalSettings();
// No echo, no line editing, no signals from keys (Ctrl-C reads as 3), bytes as typed.
void EnterRawInput();
// Whether EnterRawInput has been done: until then the terminal's own Ctrl-C is SIGINT.
bool RawInputOn();

// How far the program has taken the terminal, which says what giving it back writes.
enum ResetPhase : int {
    NothingToReset = 0,
    PlainPhase = 1,  // before the mode set: only the cursor may have been hidden
    OwnedPhase = 2,  // the host owns the terminal
};
void SetResetPhase(ResetPhase phase);
// A cursor shape is about to be sent: giving back puts the user's shape back too.
void NoteCursorStyleSent();
// Makes the bytes that give the owned terminal back, and gives it back at exit.
void PrepareGivingBack();
// Async-signal-safe: the terminal as it was before the program, for whatever phase it is in.
// It never waits long for a terminal that does not read: the bytes it cannot take within a
// tenth of a second, and the frames still queued before them, are dropped; the settings
// change at once; input not yet read (keys, answers) is dropped with the owned terminal.
void GiveTerminalBack();
// Writes `line` to the terminal, waiting at most `limit_ns` for it to take it; false when it
// did not take it all.
bool WriteMessageWithin(std::string_view line, long long limit_ns);

// SIGWINCH wakes ReadTtyWithin and marks a resize. Every signal whose default action ends
// the process (the real-time ones too) gives the terminal back first and then ends it as
// that action would; SIGPIPE is ignored (a write then fails with EPIPE). TSTP, TTIN and TTOU
// give the terminal back and stop; SIGCONT wakes ReadTtyWithin and marks a resume.
void InstallSignalHandlers();
// After a stop: takes the terminal again as far as the stop gave it back (the raw settings
// and the phase) and says which phase that was, for the caller to put its modes and its
// screen back; NothingToReset when there is nothing to take again.
ResetPhase TakeTerminalAgain();
// Whether a resize came since the last TakeResize, which clears it.
bool ResizePending();
bool TakeResize();

// The terminal has gone away: gives back what can be given back and ends the program.
[[noreturn]] void TerminalLost();
// Ends the program before it has drawn anything, with one line on standard error that says
// why; the terminal is given back first.
[[noreturn]] void RefuseToStart(std::string_view reason);
