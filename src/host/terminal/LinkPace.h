#pragma once

// How fast the terminal takes what is written to it, from the round trips of cursor position
// requests: a request alone measures the link's latency, one after a frame the latency plus
// the time the terminal took to read the frame. No clock is read here; times are in
// nanoseconds.

#include <cstddef>

struct LinkPace {
    long long LatencyNs = -1;     // the shortest round trip of a request alone; -1: none yet
    std::size_t SampleBytes = 0;  // the last frame answered, with its request
    long long SampleDrainNs = 0;  // and how long, less the latency, its answer took

    // A request alone was answered after `round_trip_ns`.
    void TookRequest(long long round_trip_ns);
    // A frame of `bytes`, request included, was answered after `round_trip_ns`.
    void TookFrame(std::size_t bytes, long long round_trip_ns);
    // Whether the terminal, going by the last frame whose answer came, reads `bytes` within
    // `budget_ns`. True while nothing is known.
    bool Fits(std::size_t bytes, long long budget_ns) const;
};
