// What each device period tells the heard clock: the clock frame its stream
// frames carry, whatever the mixer did with the clock during it.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "fakes/mixer_fixture.h"
#include "fakes/scripted_seam.h"
#include "mixer/render_period.h"
#include "sound/scheduling.h"

namespace cl::test {
namespace {

struct RecordCase {
    std::string name;
    bool withSound;
    bool periodFirst;                   // a period of 1200 frames renders before `before`
    void (*before)(Engine&);            // after the clock starts at frame 48000
    std::optional<double> atFrame100;   // the clock frame that frame 100 of the period carries
    std::optional<double> atFrame1100;  // nothing: the engine clock stands in
};

class RenderRecordsTest : public MixerTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(RenderRecordsTest, EachPeriodRecordsTheClockItsFramesCarry) {
    const RecordCase& c = GetParam();
    if (c.withSound) play(loadConstant(48000 * 3, 0.25f));
    startClockFrom(engine_, 1.0);
    const double start = c.periodFirst ? 1200.0 : 0.0;
    if (c.periodFirst) render(1200);
    c.before(engine_);
    render(1200);  // three mixer calls: 512, 512 and 176 frames
    const StreamRecords records = engine_.clock.heard.snapshot().records;
    EXPECT_EQ(records.clockFrameAt(start + 100.0), std::optional<double>(c.atFrame100));
    EXPECT_EQ(records.clockFrameAt(start + 1100.0), std::optional<double>(c.atFrame1100));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderRecordsTest,
    testing::Values(
        RecordCase{"rendered", true, false, [](Engine&) {}, 48100, 49100},
        RecordCase{"noSoundLoadedTheClockRunsOn", false, false, [](Engine&) {}, 48100, 49100},
        RecordCase{"gameAudioPausedFrozen", true, false, [](Engine& e) { pauseGameAudio(e); }, 48000, 48000},
        RecordCase{"audioPausedHeld", true, false, [](Engine& e) { pauseAudio(e); }, 48000, 48000},
        RecordCase{"jumpedByStartClockFrom", true, true, [](Engine& e) { startClockFrom(e, 10.0); }, 480100, 481100},
        RecordCase{"stoppedHeldWhereItStood", true, true, [](Engine& e) { stopClock(e); }, 49200, 49200},
        RecordCase{"stoppedBeforeAnyPeriodHeldWhereItStood", true, false, [](Engine& e) { stopClock(e); }, 48000,
                   48000}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

class RenderRecordsSeamTest : public MixerTest {
protected:
    // One period of `frames` through the seam; returns the stream frame it began at.
    int64_t renderPeriodWithSeam(uint32_t frames) {
        std::vector<float> out(static_cast<size_t>(frames) * 2);
        const int64_t begins = streamFrames_;
        renderPeriodWith<ScriptedSeam>(engine_, reinterpret_cast<uint8_t*>(out.data()), frames, begins);
        streamFrames_ += frames;
        return begins;
    }
};

// stopclock on the main thread lands while a render mixes its second block:
// the stop wins the clock, so the frames of that block were never counted
// and what is heard must not run past where getclock stopped.
TEST_F(RenderRecordsSeamTest, AStopLandingDuringARenderIsHeardWhereTheClockStopped) {
    play(loadConstant(48000 * 3, 0.25f));
    startClockFrom(engine_, 1.0);
    render(1200);
    int blocks = 0;
    std::atomic<bool> atSecondBlock{false};
    {
        SeamScript script([&](HandoffPoint point) {
            if (point != HandoffPoint::BlockListed || ++blocks != 2) return;
            atSecondBlock = true;
            while (clockRunning(engine_)) std::this_thread::yield();
        });
        std::thread audio([&] { renderPeriodWithSeam(1200); });
        while (!atSecondBlock) std::this_thread::yield();
        stopClock(engine_);  // waits for the render to end
        audio.join();
    }
    const double stoppedAt = getClock(engine_) * 48000;
    EXPECT_EQ(stoppedAt, 48000 + 1200 + 512);
    const StreamRecords records = engine_.clock.heard.snapshot().records;
    for (double position = 1200; position <= 2400 + 480; position += 16) {
        EXPECT_LE(*records.clockFrameAt(position), stoppedAt) << "stream frame " << position;
    }
}

// The first period after the output opens: until it is recorded, the heard
// clock reads the engine clock, which the render has already advanced.
// Reads made there and then must not run ahead of what the period records.
TEST_F(RenderRecordsSeamTest, ReadsWhileTheFirstPeriodRendersNeverStepBack) {
    play(loadConstant(48000, 0.25f));
    startClockFrom(engine_, 1.0);
    std::vector<double> reads;
    {
        SeamScript script([&](HandoffPoint point) {
            if (point == HandoffPoint::BlockRendered) reads.push_back(heardClockAt(engine_, 0));
        });
        renderPeriodWithSeam(480);
    }
    reads.push_back(heardClockAt(engine_, 0));
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_LE(reads[0], reads[1]) << "a read during the render, then one after it";
    EXPECT_EQ(reads[1], 1.0) << "nothing heard yet: the first frame mixed";
}

}  // namespace
}  // namespace cl::test
