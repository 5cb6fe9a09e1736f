#pragma once
// How much the graph should take from the stream at a time (its quantum),
// given what the output keeps from its write to the speaker (the fill).
//
// Every frame of the fill is on its way to the speaker: in the output's
// ring, in the buffer queued for the next cycle, or in the sink's own delay.
// At each cycle the ring must hold a whole quantum. The fewer cycles, the
// fewer chances for a late one to break the sound, so the largest quantum
// that fits is best: the fill less the sink's delay and 2 ms in which the
// audio thread refills the ring.
//
// A sink's delay is only known once the stream runs, so the stream first
// asks for two fifths of the fill, which leaves room for a sink whose delay
// is about a quantum (a sound card's, which grows with the quantum). When
// the delay then measured is under a quarter of that first quantum, the sink
// adds (almost) none of its own and the larger quantum is asked for.
#include <algorithm>
#include <cstdint>

namespace cl::platform::posix {

// The first ask: safe for any sink.
inline uint32_t firstQuantumToAsk(uint32_t fillFrames) { return std::max<uint32_t>(fillFrames * 2 / 5, 16); }

// The ask once the stream ran: `firstQuantum` is what the graph took at a
// time after the first ask, `sinkDelay` the frames between the graph and
// the speaker then (both at `rate`). Never less than the first ask.
inline uint32_t settledQuantumToAsk(uint32_t fillFrames, uint32_t firstQuantum, uint32_t sinkDelay, uint32_t rate) {
    const uint32_t first = firstQuantumToAsk(fillFrames);
    if (firstQuantum == 0 || static_cast<uint64_t>(sinkDelay) * 4 >= firstQuantum) return first;
    const uint64_t refill = rate / 500;  // 2 ms
    const uint64_t needed = static_cast<uint64_t>(sinkDelay) + refill;
    if (fillFrames <= needed) return first;
    return std::max<uint32_t>(first, static_cast<uint32_t>(fillFrames - needed));
}

}  // namespace cl::platform::posix
