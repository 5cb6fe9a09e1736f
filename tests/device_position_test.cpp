// The device position report: the clock's units turned into frames.
#include <gtest/gtest.h>

#include "audio/device_clock.h"

namespace cl::test {
namespace {

TEST(DevicePositionTest, ClockUnitsBecomeFramesAtTheOutputRate) {
    struct Case {
        uint64_t position, frequency;
        uint32_t rate;
        uint64_t frames;
    };
    for (Case c : {Case{800, 384000, 48000, 100},                     // bytes of float stereo, shared mode
                   Case{807, 384000, 48000, 100},                     // a partial frame is not played yet
                   Case{10000000, 10000000, 44100, 44100},            // a 10 MHz clock: one second
                   Case{96000, 96000, 192000, 192000},                // frames at another rate
                   Case{UINT64_MAX, 384000, 192000, UINT64_MAX / 2},  // no overflow on the way
                   Case{1000, 0, 48000, 0}}) {
        EXPECT_EQ(positionFrames(c.position, c.frequency, c.rate), c.frames) << c.position << " / " << c.frequency;
    }
}

// Wine 8's stamp: its 10 MHz counter times 10^7 in signed 64 bits (wrapping),
// over its frequency. The report is 5 ms old when read.
TEST(DevicePositionTest, AStampWrappedAfter25HoursOfUptimeIsPutBack) {
    const auto wineStamp = [](uint64_t counter) {
        return static_cast<uint64_t>(static_cast<int64_t>(counter * 10'000'000u) / 10'000'000);
    };
    constexpr uint64_t kHour = 36'000'000'000;  // 100-ns units
    for (const uint64_t counter : {kHour, 25 * kHour, 26 * kHour, 100 * kHour, 1000 * kHour}) {
        const uint64_t now = counter + 50'000;
        // Within a unit: Wine's division truncates.
        const uint64_t mended = unwrappedQpcTime(wineStamp(counter), now);
        EXPECT_LE(mended > counter ? mended - counter : counter - mended, 1u) << counter / kHour << " h";
    }
    // Not a wrap: a stamp far from now that no whole number of wraps explains.
    EXPECT_EQ(unwrappedQpcTime(12345, 26 * kHour), 12345u);
}

}  // namespace
}  // namespace cl::test
