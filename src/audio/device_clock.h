#pragma once
// The device's own timing: how long a released frame waits inside the device
// before it plays (its stream latency), and where in the stream it is
// playing (its clock), read by the audio thread at each wake.
#include <cstdint>

#include "audio/wasapi_state.h"
#include "core/realtime.h"

namespace cl {

class Logger;

// Once the client is open (main thread, before the audio thread exists):
// records the stream latency in frames at `rate` in state.figures and takes
// the clock. Neither is needed to play: a device without them plays with a
// stream latency of 0 or without position reports, each said in one line
// (level 1).
void openDeviceClock(Logger& log, WasapiState& state, uint32_t rate);

// Frames at `rate` in a clock position of `frequency` units a second,
// truncated; exact for every position (no intermediate overflow).
uint64_t positionFrames(uint64_t position, uint64_t frequency, uint32_t rate);

// The clock's performance-counter time (100-ns units) in counter ticks
// (platform/counter.h) at `ticksPerSecond`; exact, no intermediate overflow.
int64_t qpcTimeTicks(uint64_t qpcTime, int64_t ticksPerSecond);

// The clock's performance-counter time as it was meant, given the counter's
// time now in the same 100-ns units. Wine 8 works it out as its counter
// times 10^7 over its frequency in signed 64 bits, which wraps once the
// machine has been up 25.6 hours (a 10 MHz counter): the time then lies a
// whole number of 2^64 / 10^7 units off. The wraps that bring it within a
// second of now are put back; any other time is left as it is.
uint64_t unwrappedQpcTime(uint64_t qpcTime, uint64_t nowUnits);

// Audio thread, at each wake once the stream started: tells the host where
// the device is. A failing read skips the report; the first of a run of
// failures is logged (level 2), like a failing step.
CL_REALTIME void reportDevicePosition(ProviderHost& host, WasapiState& state);

// Reads of a failing clock in a row (about a millisecond apart) after which
// the device is timed by its padding, as one without a clock is, until a
// read succeeds again. Short runs are skipped reports: the two positions
// differ by what the device holds past its buffer, and mixing them for a
// brief failure would only add jitter.
inline constexpr uint32_t kPositionFailuresBeforePadding = 50;

// Whether this wake's position comes from the padding: no clock, or one
// that has failed for a while.
inline bool timedByPadding(const WasapiState& state) {
    return !state.audioClock || state.positionFailures >= kPositionFailuresBeforePadding;
}

}  // namespace cl
