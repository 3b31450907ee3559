// Throughput of the ANSI driver on real 1990s art, beside libvterm fed the same bytes.

#include "ArtSample.h"
#include "console/AnsiDriver.h"
#include "console/TextConsole.h"

#include <benchmark/benchmark.h>
#include <vterm.h>

namespace {

const std::vector<std::uint8_t>& Art()
{
    static const std::vector<std::uint8_t> art = LoadArt(ArtDirectory(), 0);
    return art;
}

bool HaveArt(benchmark::State& state)
{
    if (Art().empty()) {
        state.SkipWithError(("no art in " + ArtDirectory() + ": skipped").c_str());
        return false;
    }
    return true;
}

void CountBytes(benchmark::State& state)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Art().size()));
}

// The whole art in one raw write.
void AnsiDriverRaw(benchmark::State& state)
{
    if (!HaveArt(state)) {
        return;
    }
    for (auto _ : state) {
        Pc = PcConsole{};
        ResetAnsiDriver();
        AnsiWriteRaw(Art().data(), Art().size());
        benchmark::DoNotOptimize(Pc.TextScreen);
    }
    CountBytes(state);
}
BENCHMARK(AnsiDriverRaw)->Unit(benchmark::kMillisecond);

// Cooked writes of 128 bytes, as the program's AnsiConsole makes them.
void AnsiDriverCooked(benchmark::State& state)
{
    if (!HaveArt(state)) {
        return;
    }
    for (auto _ : state) {
        Pc = PcConsole{};
        ResetAnsiDriver();
        WriteCookedPieces(Art());
        benchmark::DoNotOptimize(Pc.TextScreen);
    }
    CountBytes(state);
}
BENCHMARK(AnsiDriverCooked)->Unit(benchmark::kMillisecond);

// libvterm with its screen layer, 80x25, 8-bit input.
void Libvterm(benchmark::State& state)
{
    if (!HaveArt(state)) {
        return;
    }
    for (auto _ : state) {
        VTerm* terminal = NewVterm();
        FeedVterm(terminal, Art());
        vterm_free(terminal);
    }
    CountBytes(state);
}
BENCHMARK(Libvterm)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
