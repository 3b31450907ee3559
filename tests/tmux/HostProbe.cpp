// vesk-host-probe: a tiny program on the terminal host for the tmux tests. It takes the
// screen, draws a known picture (ProbePicture.h), and then, by mode:
//   keys    writes each key it reads to the record file; Escape ends it with 205
//   error   a run-time error (005) at the first key
//   output  streams text to the ANSI console until a Ctrl-C ends it with 255
//   crash   dies of SIGSEGV at the first key
//   blink   makes the cell at row 1, column 2 blink, then reads keys as in `keys`
//   slide   scrolls the screen by a row at each of 26 retraces, records the time it took,
//           then reads keys as in `keys`
//   scroll  at the first key moves rows 7-25 up a row and brings in a new line at the foot
//           (ScrollProbePicture), then reads keys as in `keys`
//   flood   shows frame after frame without end, each one changed, never waiting
//   first-edge-ascii   draws a line of ASCII text, shows nothing until its first wait for a
//           retrace, and from there slides as in `slide`, then reads keys as in `keys`
//   first-edge-glyphs  the same with a box-drawing glyph in the line
//   palette the cell at row 1, column 2 in yellow on blue; at the first key the DAC makes
//           yellow red, then reads keys as in `keys`
// The record file (second argument) gets "ready <pid>" once the picture is up.

#include "ProbePicture.h"
#include "console/DosServices.h"
#include "console/FileServices.h"
#include "console/ScreenRoutines.h"
#include "console/TextConsole.h"
#include "host/Host.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

const char* RecordPath = "/dev/null";

void Record(const std::string& line)
{
    int file = open(RecordPath, O_WRONLY | O_CREAT | O_APPEND, 0644);
    std::string text = line + "\n";
    if (file >= 0 && write(file, text.data(), text.size()) < 0) {
        // The test will miss the line and say so.
    }
    if (file >= 0) {
        close(file);
    }
}

[[noreturn]] void RecordKeys()
{
    for (;;) {
        std::uint8_t character = ReadKey();
        if (character == 0) {
            Record("0 " + std::to_string(ReadKey()));
            continue;
        }
        Record(std::to_string(character));
        if (character == 27) {
            ExitProgram(205);
        }
    }
}

[[noreturn]] void StreamOutput()
{
    TextFile console;
    OpenConsole(console);
    for (long line = 1;; ++line) {
        WriteConsole(console, "\x1b[1;33mline " + std::to_string(line) + " of endless output",
                     true);
    }
}

void Slide()
{
    WaitRetrace();
    auto start = std::chrono::steady_clock::now();
    for (int step = 0; step < 26; ++step) {
        ScrollScreenUp(0x1F);
        WaitRetrace();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    Record("slide_ms " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "keys";
    if (argc > 2) {
        RecordPath = argv[2];
    }
    StartConsole();
    SetBreakChecking(false);
    SetTextMode();
    if (mode.starts_with("first-edge")) {
        SetCursor(1, 1);
        WriteText(mode == "first-edge-glyphs" ? "first edge \xC4\xC4" : "first edge");
        Slide();
        RecordKeys();
    }
    DrawProbePicture(Pc.TextScreen);
    if (mode == "blink") {
        Pc.TextScreen[3] = ProbeBlinkAttribute;
    }
    if (mode == "palette") {
        Pc.TextScreen[3] = ProbeBlinkAttribute & 0x7F;
    }
    SetCursor(ProbeCursorColumn, ProbeCursorRow);
    HostPresent();
    Record("ready " + std::to_string(getpid()));
    if (mode == "error") {
        ReadKey();
        RunTimeError(AccessDenied, CALLER_PLACE);
    }
    if (mode == "output") {
        StreamOutput();
    }
    if (mode == "crash") {
        ReadKey();
        std::raise(SIGSEGV);
    }
    if (mode == "slide") {
        Slide();
    }
    if (mode == "flood") {
        for (std::uint8_t step = 0;; ++step) {
            ScrollScreenUp(0x1F);
            Pc.TextScreen[0] = static_cast<std::uint8_t>('0' + step % 10);
            HostPresent();
        }
    }
    if (mode == "palette") {
        ReadKey();
        constexpr std::uint8_t Red[] = {63, 0, 0};
        SetDacWriteIndex(0x3E);  // yellow's entry after a mode set
        WriteDacBytes(Red, 3);
    }
    if (mode == "scroll") {
        ReadKey();
        ScrollProbePicture(Pc.TextScreen);
        HostPresent();
    }
    RecordKeys();
}
