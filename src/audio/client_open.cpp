/*
 * Opens the audio client for an output and records how it was opened. openClient reads the
 * device's default and minimum periods first, since the exclusive default duration is derived from
 * the minimum. It then takes one of two paths: low-latency shared mode, which sizes the stream in
 * engine-period frames, when shared mode is asked for and the client offers IAudioClient3;
 * otherwise classic Initialize, which takes a duration in 100-ns units. Both paths set fillTarget
 * and the device period in state, and openClient then caps them by the real buffer size and the
 * server quantum before it takes the render client.
 */
#include "audio/client_open.h"

#include <algorithm>
#include <cmath>

#include "core/float_convert.h"
#include "core/log.h"
#include "platform/audio_results.h"

namespace cl {
namespace {

// Counts calls to the attempt, the first included, not retries.
constexpr int kMaxOpenAttempts = 10;

// Opens with `attempt` until it answers something other than `retryCode`,
// at most ten times, waiting 0, 1, ... 9 ms after each refusal.
template <class Attempt>
int32_t openWithRetries(Logger& log, platform::AudioPlatform& platform, int32_t retryCode, const char* warning,
                        Attempt attempt) {
    // The first call is made with no wait, so an open that succeeds at once costs nothing extra.
    int32_t result = attempt();
    for (int wait = 0; result == retryCode;) {
        log.message(2, warning, tid(), static_cast<unsigned>(result), wait);
        if (wait > 0) platform.sleep(static_cast<uint32_t>(wait));
        // Caps the calls at ten; the result returned is the last call's, so it can still be
        // retryCode, and the caller treats that as a failure.
        if (++wait >= kMaxOpenAttempts) break;
        result = attempt();
    }
    return result;
}

bool openLowLatencyShared(Logger& log, platform::AudioPlatform& platform, WasapiState& state,
                          const platform::WaveFormat& format, const ClientRequest& request,
                          const platform::EnginePeriods& periods, ClientDefaults* defaults) {
    const uint32_t rate = format.samplesPerSec;
    // The shared default reported to the game is the engine's minimum period in milliseconds: 480
    // frames at 48000 Hz gives 10 ms.
    defaults->sharedMs = static_cast<float>(periods.minimum) * 1000.0f / static_cast<float>(rate);
    uint32_t period = requestedEnginePeriod(rate, request.bufferMs, periods, request.strictBufferSize);
    platform::AudioClient& client = *state.audioClient;

    // An I/O device error on this open is taken as passing, so it is retried.
    int32_t result = openWithRetries(
        log, platform, platform::kIoDeviceError,
        "[CL] [tid=%4x] Attempting to open client returned %#x (I/O device error); waiting %dms and retrying\n",
        [&] { return client.InitializeSharedAudioStream(period, format); });
    // When another program holds the engine period, a strict non-default buffer cannot be honoured
    // and the open fails. Otherwise the stream is opened once more, without retries, at the period
    // that program set.
    if (result == platform::kEnginePeriodicityLocked) {
        log.message(3, "[CL] [tid=%4x] Another program has locked the engine period\n", tid());
        if (request.bufferMs != 0.0f && request.strictBufferSize) {
            logCheckFailure(log, 1153, result);
            return false;
        }
        log.message(2, "[CL] [tid=%4x] Retrying with current period\n", tid());
        uint32_t current = 0;
        if (const int32_t periodResult = client.GetCurrentSharedModeEnginePeriod(&current);
            platform::failed(periodResult)) {
            logCheckFailure(log, 1142, periodResult);
            return false;
        }
        log.message(1, "[CL] [tid=%4x] Current period is %u frames\n", tid(), current);
        period = current;
        result = client.InitializeSharedAudioStream(period, format);
    }
    if (platform::failed(result)) {
        logCheckFailure(log, 1153, result);
        return false;
    }
    // The period is the fill target here; openClient later lowers it to the buffer size if the
    // buffer is smaller.
    state.fillTarget = period;
    state.figures.devicePeriodFrames = period;  // the engine's period is the stream's
    return true;
}

bool openClassic(Logger& log, platform::AudioPlatform& platform, WasapiState& state, const platform::WaveFormat& format,
                 const ClientRequest& request, int64_t defaultPeriod, int64_t exclusiveDefault,
                 ClientDefaults* defaults) {
    // The duration is in 100-ns units, from the requested milliseconds or, when none is requested,
    // from the mode's default.
    const int64_t duration =
        classicBufferDuration(request.bufferMs, request.exclusive, exclusiveDefault, defaultPeriod);
    platform::AudioClient& client = *state.audioClient;
    auto open = [&] { return client.Initialize(request.exclusive, duration, format); };
    // Only an exclusive open can find the device in use by another program.
    const int32_t result =
        request.exclusive
            ? openWithRetries(
                  log, platform, platform::kDeviceInUse,
                  "[CL] [tid=%4x] Attempting to open client returned %#x (device in use); waiting %dms and retrying\n",
                  open)
            : open();
    if (platform::failed(result)) {
        logCheckFailure(log, 1057, result);
        return false;
    }
    // The default period is in 100-ns units, so 100000 gives 10 ms.
    defaults->sharedMs = static_cast<float>(defaultPeriod) / 10000.0f;
    // At 48000 Hz a duration of 100000 units fills to 480 frames.
    state.fillTarget = durationFrames(format.samplesPerSec, duration);
    // Opened with periodicity 0, the device runs at its default period in
    // either mode.
    state.figures.devicePeriodFrames = durationFrames(format.samplesPerSec, defaultPeriod);
    return true;
}

}  // namespace

// Adds half a millisecond to the minimum period, and one more millisecond for each millisecond of
// timer period past the first. With a 3 ms minimum (30000), a 1 ms timer gives 35000, and a 2 ms
// timer gives 45000.
int64_t exclusiveDefaultDuration(int64_t minimumPeriod, uint32_t timerPeriodMin) {
    int64_t duration = minimumPeriod + 5000;
    if (timerPeriodMin != 1) duration += (static_cast<int64_t>(timerPeriodMin) - 1) * 10000;
    return duration;
}

// Converts milliseconds to frames, truncated, then rounds up to a whole number of fundamentals. At
// 48000 Hz, 10.5 ms is 504 frames, which rounds up to 512 with a fundamental of 128. Only a
// non-strict request is clamped into the engine's minimum and maximum.
uint32_t requestedEnginePeriod(uint32_t rate, float bufferMs, const platform::EnginePeriods& periods, bool strict) {
    if (bufferMs == 0.0f) return periods.minimum;
    // In 64 bits and with a fundamental of at least one frame, so that a
    // huge request or a device reporting 0 cannot overflow or divide by zero.
    const int64_t frames = saturatingTruncate<int32_t>(static_cast<float>(rate) * bufferMs / 1000.0f);
    const int64_t fundamental = std::max<int64_t>(periods.fundamental, 1);
    // Rounds up: (504 - 1 + 128) / 128 = 4, and 4 * 128 = 512. A request of 0 frames stays 0.
    const int64_t rounded = (frames - 1 + fundamental) / fundamental * fundamental;
    uint32_t period = static_cast<uint32_t>(std::clamp<int64_t>(rounded, 0, UINT32_MAX));
    if (!strict) {
        if (period < periods.minimum) period = periods.minimum;
        if (period > periods.maximum) period = periods.maximum;
    }
    return period;
}

int64_t classicBufferDuration(float bufferMs, bool exclusive, int64_t exclusiveDefault, int64_t defaultPeriod) {
    // Milliseconds times 10000 gives 100-ns units, rounded and saturated to int32: 12.34 ms
    // becomes 123400.
    if (bufferMs != 0.0f) return saturatingTruncate<int32_t>(std::round(static_cast<double>(bufferMs) * 10000.0));
    return exclusive ? exclusiveDefault : defaultPeriod;
}

// Truncates rate * duration / 10^7; a zero or negative duration gives 0, and the result saturates
// at UINT32_MAX.
uint32_t durationFrames(uint32_t rate, int64_t duration) {
    if (duration <= 0) return 0;
    // Both factors are widened to 64 bits first, so a 32-bit rate times a large duration cannot
    // wrap.
    const uint64_t frames = static_cast<uint64_t>(rate) * static_cast<uint64_t>(duration) / 10000000u;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
}

bool openClient(Logger& log, platform::AudioPlatform& platform, WasapiState& state, const platform::WaveFormat& format,
                const ClientRequest& request, ClientDefaults* defaults) {
    platform::AudioClient& client = *state.audioClient;
    int64_t defaultPeriod = 0;
    int64_t minimumPeriod = 0;
    if (const int32_t result = client.GetDevicePeriod(&defaultPeriod, &minimumPeriod); platform::failed(result)) {
        logCheckFailure(log, 992, result);
        return false;
    }
    const int64_t exclusiveDefault = exclusiveDefaultDuration(minimumPeriod, request.timerPeriodMin);
    defaults->exclusiveMs = static_cast<float>(exclusiveDefault) / 10000.0f;

    // Exclusive mode, or a client without IAudioClient3, can only use classic Initialize.
    bool classic = request.exclusive || !state.hasClient3;
    if (!classic) {
        log.message(1, "[CL] [tid=%4x] Using low latency shared mode\n", tid());
        platform::EnginePeriods periods;
        const int32_t result = client.GetSharedModeEnginePeriod(format, &periods);
        if (result == platform::kNotImplemented) {
            // Some endpoints (Wine's among them) hand out IAudioClient3 but
            // implement none of its engine-period calls.
            log.message(2, "[CL] [tid=%4x] Low latency shared mode is not implemented; using classic shared mode\n",
                        tid());
            // Setting classic here sends the stream on to the classic open below instead of
            // failing.
            classic = true;
        } else if (platform::failed(result)) {
            logCheckFailure(log, 1073, result);
            return false;
        } else {
            if (!openLowLatencyShared(log, platform, state, format, request, periods, defaults)) return false;
        }
    }
    if (classic && !openClassic(log, platform, state, format, request, defaultPeriod, exclusiveDefault, defaults)) {
        return false;
    }

    uint32_t bufferFrames = 0;
    if (const int32_t result = client.GetBufferSize(&bufferFrames); platform::failed(result)) {
        logCheckFailure(log, 1164, result);
        return false;
    }
    // A non-strict request fills the whole buffer; a strict one keeps its own target unless the
    // buffer is smaller.
    if (!request.strictBufferSize || state.fillTarget > bufferFrames) state.fillTarget = bufferFrames;
    // A sound server says how much it takes at a time: that is its period.
    if (uint32_t quantum = 0; !platform::failed(client.GetServerQuantum(&quantum)) && quantum != 0) {
        state.figures.devicePeriodFrames = quantum;
    }
    state.figures.exclusive = request.exclusive;
    state.figures.bufferFrames = bufferFrames;
    state.figures.fillTargetFrames = state.fillTarget;
    // The render client comes last: every figure above is recorded even when this call fails.
    if (const int32_t result = client.GetService(&state.renderClient); platform::failed(result)) {
        logCheckFailure(log, 1182, result);
        return false;
    }
    return true;
}

}  // namespace cl
