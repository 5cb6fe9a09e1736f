/*
 * Tests how the engine changes its output format and rate, using the EngineTest fixture's engine_,
 * its fake provider fake_, openFake and logged. Most tests load a ramp whose samples equal their
 * frame index, so after conversion a sample's value shows which source frame it came from. A
 * rejected format must leave the format, rate and channels as they were. A rate change rescales
 * the clock, each sound's play and end positions and its schedule queues, and rebuilds sounds from
 * their kept source samples. Other tests read the clock while sounds convert, make the resampler
 * fail, and race a load against the change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "core/output_format.h"
#include "fakes/engine_fixture.h"
#include "sound/loading.h"
#include "sound/output_change.h"

namespace cl::test {
namespace {

using OutputFormatTest = EngineTest;

// Both channels of frame i hold i, so a converted sample's value gives the source frame it came
// from; speed and semitones go straight to loadFloat.
int32_t loadRamp(Engine& engine, uint32_t frames, uint32_t rate, float speed = 1.0f, float semitones = 0.0f) {
    std::vector<float> samples(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) samples[2 * i] = samples[2 * i + 1] = static_cast<float>(i);
    return loadFloat(engine, samples.data(), frames * 2, 2, rate, 0, speed, semitones, false, nullptr);
}

// The cases run one after another on the same engine, so each failure must leave the fixture's
// Pcm16, 48000 Hz and 2 channels untouched for the next case to see them again.
TEST_F(OutputFormatTest, InvalidFormatChangesNothing) {
    struct Case {
        int32_t format;
        uint32_t rate;
        uint32_t channels;
        const char* message;
    } cases[] = {
        {7, 48000, 2, "Unhandled mix format: 7"},
        {0, 48000, 2, "Unhandled mix format: 0"},
        {2, 0, 2, "Frame rate must be non-zero (got 0)"},
        {2, 44100, 0, "Output requires at least 1 channel (got 0)"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(setOutputFormat(engine_, static_cast<SampleFormat>(c.format), c.rate, c.channels));
        EXPECT_TRUE(logged(c.message)) << c.message;
        EXPECT_EQ(engine_.output.outputFormat.load(), SampleFormat::Pcm16);
        EXPECT_EQ(engine_.output.frameRate(), 48000u);
        EXPECT_EQ(engine_.output.outputChannels.load(), 2u);
    }
}

// The step scales with the rate so a ramp lasts as long: 1 / 0.00125 = 800 frames at 48000 and 1 /
// 0.000625 = 1600 frames at 96000 are both about 16.7 ms.
TEST_F(OutputFormatTest, RampStepKeepsRampsAtTheSameDuration) {
    ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Float32, 96000, 6));
    EXPECT_FLOAT_EQ(engine_.output.rampStep.load(), 0.000625f);
    EXPECT_EQ(engine_.output.outputChannels.load(), 6u);
    ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Pcm16, 48000, 2));
    EXPECT_EQ(engine_.output.rampStep.load(), 0.00125f);
}

// A sound at speed 2 is prepared at half the output rate: 48000 / 2 = 24000. 4410 frames at 44100
// last 0.1 s, which is 2400 frames at 24000. Twelve semitones is also a factor of 2.
TEST_F(OutputFormatTest, SpeedAndPitchAreBakedIntoTheRate) {
    openFake(48000);
    const SoundRecord& fast = *engine_.sounds.lookupSound(loadRamp(engine_, 4410, 44100, 2.0f));
    EXPECT_EQ(fast.frameRate, 24000u);
    EXPECT_EQ(fast.sampleCount.load(), 2u * 2400);  // 4410 frames at 44100 -> 2400 at 24000
    const SoundRecord& octave = *engine_.sounds.lookupSound(loadRamp(engine_, 480, 48000, 1.0f, 12.0f));
    EXPECT_EQ(octave.frameRate, 24000u);
}

// Before any open, the sound is prepared for 48000. openFake(96000) rebuilds it from the source:
// 441 frames at 44100 last 10 ms, which is 960 frames at 96000.
TEST_F(OutputFormatTest, SoundLoadedBeforeOpenIsReconvertedFromItsSource) {
    const int32_t id = loadRamp(engine_, 441, 44100);
    const SoundRecord& record = *engine_.sounds.lookupSound(id);
    EXPECT_EQ(record.frameRate, 48000u);  // prepared for the default rate
    openFake(96000);
    EXPECT_EQ(record.frameRate, 96000u);
    ASSERT_EQ(record.sampleCount.load(), 2u * 960);
    // From the source: frame i of the new data is source frame i*441/960.
    EXPECT_EQ(record.data.load()[2 * 959], 440.0f);
    EXPECT_EQ(record.dataEnd.load(), record.data.load() + 2 * 960);
}

// Every frame count doubles at 96000. The clock goes from 48000 to 96000, the play position from
// 24000 to 48000 and the end from 36000 to 72000. The queue heads go from 96000 to 192000 and from
// 48000 to 96000.
TEST_F(OutputFormatTest, RateChangeKeepsClockVoicesAndScheduleAtTheSameTime) {
    openFake(48000);
    SoundRecord& record = *engine_.sounds.lookupSound(loadRamp(engine_, 48000, 48000));
    float* data = record.data.load();
    record.playPos = data + 2 * 24000;  // halfway
    record.playEnd = data + 2 * 36000;  // scheduled stop at 0.75 s
    record.activeQueue->push({96000, 1.0});
    record.activeHead = 96000;
    record.pendingQueue->push({48000, 1.0});
    record.pendingHead = 48000;
    engine_.clock.clockFrame = 48000;

    ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Pcm16, 96000, 2));
    EXPECT_EQ(engine_.clock.clockFrame.load(), 96000);
    float* converted = record.data.load();
    EXPECT_EQ(record.playPos.load(), converted + 2 * 48000);
    EXPECT_EQ(record.playEnd.load(), converted + 2 * 72000);
    EXPECT_EQ(record.activeHead.load(), 192000);
    EXPECT_EQ(record.activeQueue->head(), 192000);
    EXPECT_EQ(record.pendingHead.load(), 96000);
    EXPECT_EQ(record.pendingQueue->head(), 96000);
}

// A stopped clock keeps its time in clockStoppedAt: 3 s is 144000 frames at 48000 and becomes
// 288000 at 96000, while clockFrame stays kClockStopped.
TEST_F(OutputFormatTest, StoppedClockKeepsItsTimeAcrossARateChange) {
    engine_.clock.clockStoppedAt = 3 * 48000;
    ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Pcm16, 96000, 2));
    EXPECT_EQ(engine_.clock.clockStoppedAt, 3 * 96000);
    EXPECT_EQ(engine_.clock.clockFrame.load(), kClockStopped);
}

// A reopen at another rate converts every sound while the clock has already
// been moved to the new rate; a read from another thread meanwhile must give
// the time the clock has, not new frames over the old rate.
TEST_F(OutputFormatTest, ClockReadsItsOwnTimeWhileSoundsConvertForANewRate) {
    openFake(48000);                // its provider converts the sounds
    loadRamp(engine_, 441, 22050);  // converted at every rate below
    for (const bool running : {true, false}) {
        for (const uint32_t rate : {44100u, 48000u, 96000u, 48000u}) {
            startClockFrom(engine_, 10.0);
            if (!running) stopClock(engine_);
            std::vector<double> reads;
            // The hook runs while a sound converts, after the clock has moved to the new rate.
            // Each read must therefore still give 10.0, and the rates include a return to 48000.
            fake_->duringResample = [&] { reads.push_back(getClock(engine_)); };
            ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Pcm16, rate, 2));
            fake_->duringResample = nullptr;
            ASSERT_FALSE(reads.empty());
            for (const double read : reads) EXPECT_EQ(read, 10.0) << rate << (running ? " running" : " stopped");
            EXPECT_EQ(getClock(engine_), 10.0);
        }
    }
}

// When the resampler throws, the record keeps its source samples and count, and the log names
// sound 0.
TEST_F(OutputFormatTest, FailingResamplerLeavesTheSoundOnItsSourceSamples) {
    const int32_t id = loadRamp(engine_, 441, 44100);
    fake_->resampleThrows = true;
    openFake(96000);
    const SoundRecord& record = *engine_.sounds.lookupSound(id);
    EXPECT_TRUE(logged("Failed to convert sound 0 [<unknown>] for the output rate (resampler failed)"));
    EXPECT_EQ(record.data.load(), record.sourceData);
    EXPECT_EQ(record.sampleCount.load(), record.sourceSampleCount);
}

// A load racing an output-rate change must end up prepared for the new rate.
TEST_F(OutputFormatTest, ConcurrencyLoadDuringRateChangeEndsAtTheNewRate) {
    constexpr int kRounds = 40;
    for (int round = 0; round < kRounds; ++round) {
        // Alternating 96000 and 44100 makes every round a real rate change.
        const uint32_t rate = round % 2 ? 96000 : 44100;
        std::atomic<bool> go{false};
        // The loader spins on go so its load starts near setOutputFormat. Whether the load lands
        // before, during or after the change, every slot must end at the round's rate.
        std::thread loader([&] {
            while (!go.load()) {
            }
            loadRamp(engine_, 64, 48000);
        });
        go = true;
        ASSERT_TRUE(setOutputFormat(engine_, SampleFormat::Pcm16, rate, 2));
        loader.join();
        const uint32_t count = engine_.sounds.soundCount();
        for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(engine_.sounds.slot(i)->frameRate, rate) << "round " << round;
    }
}

}  // namespace
}  // namespace cl::test
