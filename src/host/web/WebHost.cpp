// The web host: the emulated PC in a browser page. The page (page/vesk-page.js, reached through
// HostBridge.js) owns the canvas, the keys, the sound and the text around the screen; this
// side paints the screen into pixels (CellPainter), keeps the 70 Hz retrace clock on the
// page's time, and waits. Every wait suspends the program and gives the page back to the
// browser until a timer or a key wakes it, so an idle page costs nothing but the blink.

#include "console/TextConsole.h"
#include "host/Host.h"
#include "host/RetraceClock.h"
#include "host/terminal/Cp437.h"
#include "host/web/CellPainter.h"
#include "host/web/CellShapes.h"

#include <cstdlib>
#include <emscripten.h>
#include <limits>
#include <link.h>
#include <string>

// The page's side of the seam (HostBridge.js).
extern "C" {
// Writes the layout's generation and the cell size in device pixels into `layout[0..2]`.
void vesk_page_layout(int* layout);
// Draws the font's glyphs for the 256 characters whose UTF-8 texts follow one another,
// each ended by a 0 byte (an empty one is left as it is), into the masks at `masks`.
void vesk_page_glyphs(const char* texts, std::uint8_t* masks, int cell_width, int cell_height);
void vesk_page_show(const std::uint32_t* pixels, int width, int height, int x, int y,
                    int rect_width, int rect_height);
// Suspends the program until `until_ms` (page time; infinite: no time-out), or with `for_key`
// until a key or a new layout comes first.
void vesk_page_wait(double until_ms, int for_key);
// The next key as a PC code, or -1 when none waits.
int vesk_page_take_key();
// 1 when a Ctrl-C waits: it is taken, with the keys typed before it.
int vesk_page_take_break();
void vesk_page_tone(int frequency_hz);
void vesk_page_bell();
void vesk_page_end(int exit_code, const char* message, int length);
// Suspends the program for good.
void vesk_page_halt();
// The program has set the video mode: the retrace clock starts now.
void vesk_page_screen_taken();
}

// The C library here has no loaded objects to list. The program is the one module, its code
// offsets counted from 0, so a run-time error names the offset in vesk.wasm.
extern "C" int dl_iterate_phdr(int (*)(dl_phdr_info*, std::size_t, void*), void*)
{
    return 0;
}

namespace {

constexpr double NsPerMs = 1'000'000.0;

struct HostState {
    RetraceClock Clock;
    CellPainter Painter;
    int LayoutGeneration = -1;
    bool RetraceLatched = false;
    bool BlinkShown = false;
    long long LastDrawStartNs = 0;
    long long LastDrawEndNs = 0;
};

HostState Web;

long long NowNs()
{
    return static_cast<long long>(emscripten_get_now() * NsPerMs);
}

// A timer may come a little before its time on the clock read here (the page's timers round
// their delays), so the wait goes on until the time has come.
void SleepUntil(long long time_ns)
{
    while (NowNs() < time_ns) {
        vesk_page_wait(static_cast<double>(time_ns) / NsPerMs, 0);
    }
}

void WaitForKey(long long until_ns)
{
    vesk_page_wait(until_ns < 0 ? std::numeric_limits<double>::infinity()
                                : static_cast<double>(until_ns) / NsPerMs,
                   1);
}

// Takes the page's layout; at a new one the glyphs are drawn again at its cell size.
void FollowLayout()
{
    int layout[3] = {0, 0, 0};
    vesk_page_layout(layout);
    if (layout[0] == Web.LayoutGeneration) {
        return;
    }
    Web.LayoutGeneration = layout[0];
    SizeCells(Web.Painter, layout[1], layout[2]);
    std::string texts;
    for (int character = 0; character < 256; ++character) {
        auto byte = static_cast<std::uint8_t>(character);
        if (!IsShapeGlyph(byte)) {
            texts += Cp437Utf8(byte);
        }
        texts += '\0';
    }
    vesk_page_glyphs(texts.data(), Web.Painter.Glyphs.data(), layout[1], layout[2]);
}

void Present()
{
    Web.LastDrawStartNs = NowNs();
    FollowLayout();
    TextColours32 colours{};
    for (int colour = 0; colour < 16; ++colour) {
        auto rgb = ColourRgb(colour);
        colours[static_cast<std::size_t>(colour)] = PackRgb(rgb[0], rgb[1], rgb[2]);
    }
    CursorLook cursor;
    cursor.Shown = CursorVisible() && (Pc.CursorStart & 0x1F) <= (Pc.CursorEnd & 0x1F);
    cursor.Column = Pc.CursorColumn;
    cursor.Row = Pc.CursorRow;
    cursor.StartLine = Pc.CursorStart;
    cursor.EndLine = Pc.CursorEnd;
    bool blink_hidden = Web.Clock.BlinkHidden(Web.LastDrawStartNs);
    PixelRect rect = PaintScreen(Web.Painter, Pc.TextScreen, colours, blink_hidden, cursor);
    if (rect.Width > 0) {
        vesk_page_show(Web.Painter.Pixels.data(), ScreenColumns * Web.Painter.CellWidth,
                       ScreenRows * Web.Painter.CellHeight, rect.X, rect.Y, rect.Width,
                       rect.Height);
    }
    Web.BlinkShown = BlinkShows(Pc.TextScreen, colours);
    Web.LastDrawEndNs = NowNs();
}

// When the screen next needs showing for the blink, or -1.
long long NextBlinkNs(long long now)
{
    return Web.BlinkShown ? Web.Clock.NextBlinkChange(now) : -1;
}

}  // namespace

void HostStart()
{
    Web.Clock.StartAt(NowNs());
    FollowLayout();
}

void HostTakeScreen()
{
    // The retrace starts with the display, so the first frame goes out at once.
    Web.Clock.StartAt(NowNs());
    vesk_page_screen_taken();
}

void HostWriteText(std::string_view)
{
    // The page shows the emulated screen from the start, where the console has put the text.
    Present();
}

void HostPresent()
{
    Present();
}

bool HostBreakPending()
{
    return vesk_page_take_break() != 0;
}

std::uint16_t HostReadKey()
{
    for (;;) {
        int key = vesk_page_take_key();
        if (key >= 0) {
            return static_cast<std::uint16_t>(key);
        }
        Present();
        WaitForKey(NextBlinkNs(NowNs()));
    }
}

bool HostRetrace()
{
    if (Web.RetraceLatched) {
        Web.RetraceLatched = false;
        return true;
    }
    return Web.Clock.InRetrace(NowNs());
}

void HostAwaitRetrace(bool set)
{
    long long now = NowNs();
    if (!set) {
        Web.RetraceLatched = false;
        if (Web.Clock.InRetrace(now)) {
            SleepUntil(Web.Clock.RetraceEndAfter(now));
        }
        return;
    }
    if (Web.RetraceLatched || Web.Clock.InRetrace(now)) {
        return;
    }
    RetraceClock::Edge edge = Web.Clock.AwaitEdge(now, Web.LastDrawStartNs, Web.LastDrawEndNs);
    if (edge.WakeNs > now) {
        SleepUntil(edge.WakeNs);
        // Reading the flag right after waking finds it set, however late the timer came.
        Web.RetraceLatched = true;
    }
    if (edge.Show) {
        Present();
    }
}

void HostPaletteLoaded()
{
    // The next frame reads the DAC.
}

void HostTone(int frequency_hz)
{
    vesk_page_tone(frequency_hz);
}

void HostSilence()
{
    vesk_page_tone(0);
}

void HostDelay(int delay_ms)
{
    if (delay_ms <= 0) {
        return;
    }
    long long until = NowNs() + delay_ms * 1'000'000LL;
    for (long long now = NowNs(); now < until; now = NowNs()) {
        long long blink = NextBlinkNs(now);
        long long wake = blink >= 0 && blink < until ? blink : until;
        SleepUntil(wake);
        if (wake < until) {
            Present();
        }
    }
}

void HostBell()
{
    vesk_page_bell();
}

void HostExit(int exit_code, std::string_view message)
{
    Present();
    vesk_page_tone(0);
    vesk_page_end(exit_code, message.data(), static_cast<int>(message.size()));
    vesk_page_halt();
    std::abort();  // the halt does not come back
}
