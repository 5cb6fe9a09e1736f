#include "clock/heard_clock.h"

#include <algorithm>

namespace cl {

void HeardClock::open(uint32_t frameRate, int64_t ticksPerSecond) {
    fit_.reset(frameRate, ticksPerSecond);
    steering_ = SteeringTimes::forFrequency(ticksPerSecond);
    ticksPerSecond_ = std::max<int64_t>(ticksPerSecond, 1000);
    lastSteer_ = 0;
    newestReport_ = INT64_MIN;  // below any counter value, so the first report sets it
    lost_ = false;
    state_ = HeardSnapshot{};
    state_.open = 1;
    state_.frameRate = frameRate;
    published_.publish(state_);
}

void HeardClock::close() {
    lost_ = false;
    state_ = HeardSnapshot{};
    published_.publish(state_);
}

void HeardClock::recordRender(int64_t streamFrame, int64_t clockFrameAtStart, bool running, uint32_t frames) {
    if (state_.open == 0 || frames == 0) return;
    state_.records.dropFrom(streamFrame);  // frames the device never took, mixed again
    if (!lost_ && !state_.records.empty() && !state_.curve.empty()) {
        const StreamRecord& newest = state_.records.record(state_.records.size() - 1);
        // The device resumes from the end of what it had, not from where the
        // reports before its stall would place it: following those, the
        // curve would run ahead and then snap, by the time it stood dry.
        if (state_.curve.stallAt(static_cast<double>(newest.streamFrame + newest.frames), newestReport_)) {
            fit_.restartAfterDry();
        }
    }
    state_.records.add(streamFrame, clockFrameAtStart, running, frames);
    published_.publish(state_);
}

namespace {

// A report is dated at most 2 ms after it arrived (rounding between the
// device's clock units and the counter) and at most 5 s before (an audio
// thread descheduled between the two reads).
bool plausiblyDated(int64_t counterTicks, int64_t receivedAt, int64_t ticksPerSecond) {
    int64_t age = 0;
    if (__builtin_sub_overflow(receivedAt, counterTicks, &age)) return false;
    return age >= -ticksPerSecond / 500 && age <= 5 * ticksPerSecond;
}

}  // namespace

void HeardClock::reportDevicePosition(int64_t deviceFrame, int64_t counterTicks, int64_t receivedAt) {
    if (state_.open == 0 || lost_) return;
    if (!plausiblyDated(counterTicks, receivedAt, ticksPerSecond_)) return;
    const bool wasPlaying = fit_.playing();
    const bool stepped = fit_.add(deviceFrame, counterTicks);
    newestReport_ = std::max(newestReport_, counterTicks);
    // The line is followed anew every few reports, and at once when the
    // device starts to play or its latency changed: each change is a new
    // pair of segments, and the curve keeps a few hundred milliseconds of
    // them.
    if (!state_.curve.empty() && !stepped && fit_.playing() == wasPlaying &&
        counterTicks - lastSteer_ < steering_.interval) {
        return;
    }
    lastSteer_ = counterTicks;
    state_.curve.steer(fit_.line(), counterTicks, steering_);
    published_.publish(state_);
}

void HeardClock::deviceLost(int64_t counterTicks) {
    if (state_.open == 0 || lost_) return;
    lost_ = true;
    state_.curve.hold(counterTicks, steering_);
    published_.publish(state_);
}

std::optional<double> HeardClock::clockSecondsAt(int64_t counterTicks) const {
    const HeardSnapshot seen = published_.read();
    if (seen.open == 0 || seen.records.empty() || seen.frameRate <= 0) return std::nullopt;
    // Before the device's first report nothing mixed has been heard yet:
    // the clock stands where the first frame mixed stands, and moves on
    // from there once reports come, never back to the mix's own clock.
    const double position =
        seen.curve.empty() ? static_cast<double>(seen.records.record(0).streamFrame) : seen.curve.at(counterTicks);
    const std::optional<double> frame = seen.records.clockFrameAt(position);
    if (!frame) return std::nullopt;
    return *frame / static_cast<double>(seen.frameRate);
}

}  // namespace cl
