#pragma once

// The VGA's 70 Hz frame clock as both hosts keep it: absolute, counted from an epoch, so that
// animations keep their pace whatever the machine and the link. No clock is read here; every
// time is given in nanoseconds (the headless host's own, which moves only when the program
// waits).

struct RetraceClock {
    long long EpochNs = 0;  // the start of frame 0
    // The last retrace edge the program has been given by AwaitEdge.
    long long GivenFrame = -1;

    // Sets the phase so that the next edge comes FirstEdgeLeadNs after `now_ns`, with the
    // retrace flag clear until then: a program that lets a retrace under way pass and then
    // waits for the next one gets it at once. The lead is time for the program to draw its
    // first screen; one that comes to its wait later than that, inside the edge's retrace,
    // lets that retrace pass and gets the next edge a frame later.
    static constexpr long long FirstEdgeLeadNs = 200'000LL;
    void StartAt(long long now_ns);
    // Sets the phase so that an edge comes at `now_ns`, and gives it to the program: for a
    // display whose phase is left open until the program first waits for an edge (a real
    // VGA's retrace runs at no fixed phase to a program's start), which then gets it at once.
    void StartWithEdgeAt(long long now_ns);

    long long FrameStart(long long frame) const;
    // The frame under way at `time_ns`.
    long long FrameAt(long long time_ns) const;
    // The retrace flag: set for a while from each edge (longer than the VGA's 64 us, so
    // that a sleep which wakes a little late still sees it).
    bool InRetrace(long long time_ns) const;
    long long RetraceEndAfter(long long time_ns) const;

    // The blink attribute's half period is 16 frames: true in the half that hides.
    bool BlinkHidden(long long time_ns) const;
    long long NextBlinkChange(long long time_ns) const;

    struct Edge {
        long long WakeNs;  // sleep until then (at or before `now_ns`: no sleep)
        bool Show;         // false for an edge gone by unshown: the pace skips its frame
    };
    // The next retrace edge for a program that waits for one at `now_ns`, when the last
    // frame went out from `write_start_ns` to `write_end_ns`. Edges that went by during
    // that write are given out at once and unshown except the last, so a slow terminal
    // costs frames, not pace; otherwise the program sleeps to the coming edge.
    Edge AwaitEdge(long long now_ns, long long write_start_ns, long long write_end_ns);
};
