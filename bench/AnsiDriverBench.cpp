// Throughput of the ANSI driver beside libvterm fed the same bytes, on three streams: real 1990s
// art, coloured text lines and short plain lines, each line of the last two scrolling the
// screen once.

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

const std::vector<std::uint8_t>& Lines()
{
    static const std::vector<std::uint8_t> lines = ColouredLines(256 * 1024);
    return lines;
}

const std::vector<std::uint8_t>& Short()
{
    static const std::vector<std::uint8_t> lines = ShortLines(256 * 1024);
    return lines;
}

// The stream a benchmark's argument picks: 0 the art, 1 the coloured lines, 2 the short ones.
// False, with the benchmark skipped, when there is no art.
bool PickStream(benchmark::State& state, const std::vector<std::uint8_t>*& stream)
{
    static constexpr const char* labels[] = {"art", "lines", "short"};
    stream = state.range(0) == 0 ? &Art() : state.range(0) == 1 ? &Lines() : &Short();
    state.SetLabel(labels[state.range(0)]);
    if (stream->empty()) {
        state.SkipWithError(("no art in " + ArtDirectory() + ": skipped").c_str());
        return false;
    }
    return true;
}

void CountBytes(benchmark::State& state, const std::vector<std::uint8_t>& stream)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

// The whole stream in one raw write.
void AnsiDriverRaw(benchmark::State& state)
{
    const std::vector<std::uint8_t>* stream = nullptr;
    if (!PickStream(state, stream)) {
        return;
    }
    for (auto _ : state) {
        Pc = PcConsole{};
        ResetAnsiDriver();
        AnsiWriteRaw(stream->data(), stream->size());
        benchmark::DoNotOptimize(Pc.TextScreen);
    }
    CountBytes(state, *stream);
}
BENCHMARK(AnsiDriverRaw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Cooked writes of 128 bytes, as the program's AnsiConsole makes them.
void AnsiDriverCooked(benchmark::State& state)
{
    const std::vector<std::uint8_t>* stream = nullptr;
    if (!PickStream(state, stream)) {
        return;
    }
    for (auto _ : state) {
        Pc = PcConsole{};
        ResetAnsiDriver();
        WriteCookedPieces(*stream);
        benchmark::DoNotOptimize(Pc.TextScreen);
    }
    CountBytes(state, *stream);
}
BENCHMARK(AnsiDriverCooked)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// libvterm with its screen layer, 80x25, 8-bit input.
void Libvterm(benchmark::State& state)
{
    const std::vector<std::uint8_t>* stream = nullptr;
    if (!PickStream(state, stream)) {
        return;
    }
    for (auto _ : state) {
        VTerm* terminal = NewVterm();
        FeedVterm(terminal, *stream);
        vterm_free(terminal);
    }
    CountBytes(state, *stream);
}
BENCHMARK(Libvterm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
