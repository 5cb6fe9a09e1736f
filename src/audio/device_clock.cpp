/*
 * Reads the device's own timing and converts it to the host's units. At open, it records the
 * stream latency in frames and takes a clock whose frequency is never 0. On the audio thread, it
 * converts each clock position to frames and the clock's counter time to counter ticks, then
 * passes both to the host. The conversions use 128-bit arithmetic so that no intermediate product
 * overflows. A counter time that was wrapped by signed 64-bit arithmetic is moved back near now
 * before it is used.
 */
#include "audio/device_clock.h"

#include "audio/client_open.h"
#include "core/log.h"
#include "platform/audio_results.h"
#include "platform/counter.h"

namespace cl {

void openDeviceClock(Logger& log, WasapiState& state, uint32_t rate) {
    int64_t latency = 0;
    if (const int32_t result = state.audioClient->GetStreamLatency(&latency); platform::failed(result)) {
        log.message(1, "[CL] [tid=%4x] The device reports no stream latency: %#x\n", tid(),
                    static_cast<unsigned>(result));
        latency = 0;
    }
    // The latency is in 100-ns units, so 100000 at 48000 Hz is 480 frames.
    state.figures.streamLatencyFrames = durationFrames(rate, latency);

    uint64_t frequency = 0;
    int32_t result = state.audioClient->GetService(&state.audioClock);
    if (!platform::failed(result)) result = state.audioClock->GetFrequency(&frequency);
    // A clock without a rate cannot be turned into frames.
    if (!platform::failed(result) && frequency == 0) result = platform::kFail;
    if (platform::failed(result)) {
        log.message(1, "[CL] [tid=%4x] The device reports no playing position: %#x\n", tid(),
                    static_cast<unsigned>(result));
        // Dropping the clock makes timedByPadding time the device by its padding instead.
        state.audioClock.reset();
        frequency = 0;
    }
    state.clockFrequency = frequency;
    state.counterFrequency = platform::counterFrequency();
}

uint64_t positionFrames(uint64_t position, uint64_t frequency, uint32_t rate) {
    if (frequency == 0) return 0;
    // With a clock of 192000 units a second at 48000 Hz, position 384000 gives 96000 frames.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(position) * rate / frequency);
}

int64_t qpcTimeTicks(uint64_t qpcTime, int64_t ticksPerSecond) {
    constexpr unsigned __int128 kUnitsPerSecond = 10'000'000;
    const unsigned __int128 ticks =
        static_cast<unsigned __int128>(qpcTime) * static_cast<uint64_t>(ticksPerSecond) / kUnitsPerSecond;
    return ticks > INT64_MAX ? INT64_MAX : static_cast<int64_t>(ticks);
}

uint64_t unwrappedQpcTime(uint64_t qpcTime, uint64_t nowUnits) {
    constexpr __int128 kSecond = 10'000'000;
    constexpr __int128 kWrapTimesUnits = static_cast<__int128>(1) << 64;  // one wrap, times 10^7
    // The time is read as signed because the wrapped value can be negative.
    const __int128 off = static_cast<__int128>(nowUnits) - static_cast<__int128>(static_cast<int64_t>(qpcTime));
    if (off > -kSecond && off < kSecond) return qpcTime;
    // The nearest whole number of wraps, and whether it lands near now.
    const __int128 wraps = (off * kSecond + kWrapTimesUnits / 2) / kWrapTimesUnits;
    // No wrap, or more than 64, leaves the time unchanged.
    if (wraps <= 0 || wraps > 64) return qpcTime;
    const __int128 mended = static_cast<int64_t>(qpcTime) + (wraps * kWrapTimesUnits + kSecond / 2) / kSecond;
    const __int128 left = static_cast<__int128>(nowUnits) - mended;
    // The mended time is kept only if it lands within a second of now and is not negative.
    return left > -kSecond && left < kSecond && mended >= 0 ? static_cast<uint64_t>(mended) : qpcTime;
}

CL_REALTIME void reportDevicePosition(ProviderHost& host, WasapiState& state) {
    if (!state.audioClock) return;
    Logger& log = host.logger();
    uint64_t position = 0;
    uint64_t qpcTime = 0;
    if (const int32_t result = state.audioClock->GetPosition(&position, &qpcTime); platform::failed(result)) {
        // Only the first failure of a run is logged, so a dead clock does not flood the log at
        // each wake.
        if (state.positionFailures == 0) {
            log.message(2, "[CL] [tid=%4x] Failed to read the device position: %#x\n", tid(),
                        static_cast<unsigned>(result));
        }
        // Stopping the count at the threshold keeps timedByPadding true without the counter
        // overflowing.
        if (state.positionFailures < kPositionFailuresBeforePadding) state.positionFailures++;
        return;
    }
    state.positionFailures = 0;
    const uint64_t frame = positionFrames(position, state.clockFrequency, state.figures.frameRate);
    // Now in 100-ns units, from the counter, so that unwrappedQpcTime can compare the two times.
    const auto nowUnits = static_cast<uint64_t>(static_cast<unsigned __int128>(platform::counterNow()) * 10'000'000u /
                                                static_cast<uint64_t>(state.counterFrequency));
    qpcTime = unwrappedQpcTime(qpcTime, nowUnits);
    // A frame beyond INT64_MAX cannot be passed as a signed frame, so it is not reported.
    if (frame <= INT64_MAX)
        host.devicePlayedAt(static_cast<int64_t>(frame), qpcTimeTicks(qpcTime, state.counterFrequency));
}

}  // namespace cl
