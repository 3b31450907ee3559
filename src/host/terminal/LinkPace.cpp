/*
 * Takes the lowest request round trip as latency and subtracts it from a frame's, so that Fits can
 * scale the last frame's drain time to another size.
 */
#include "host/terminal/LinkPace.h"

#include <algorithm>

void LinkPace::TookRequest(long long round_trip_ns)
{
    LatencyNs = LatencyNs < 0 ? round_trip_ns : std::min(LatencyNs, round_trip_ns);
}

void LinkPace::TookFrame(std::size_t bytes, long long round_trip_ns)
{
    SampleBytes = bytes;
    // While LatencyNs is -1 nothing is subtracted, and a frame answered sooner than the latency
    // counts as 0.
    SampleDrainNs = std::max(round_trip_ns - std::max(LatencyNs, 0LL), 0LL);
}

bool LinkPace::Fits(std::size_t bytes, long long budget_ns) const
{
    if (SampleBytes == 0) {
        return true;
    }
    // bytes / (SampleBytes / SampleDrainNs) <= budget_ns, without dividing.
    return static_cast<double>(bytes) * static_cast<double>(SampleDrainNs) <=
           static_cast<double>(budget_ns) * static_cast<double>(SampleBytes);
}
