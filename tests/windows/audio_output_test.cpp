// The WASAPI output through the exports of the loaded DLL, on Wine's audio
// stack, whose ALSA device writes what it plays to the capture file
// (interleaved 16-bit stereo at 48000 Hz). Every check reads the capture,
// never wall time: Wine plays faster than real time here, and puts silence
// of its own between the engine's frames whenever a tick of its finds the
// stream empty (capture_trace.h), so content is found by what it is, not by
// where a window says it should be.
#include <windows.h>

#include <mfapi.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "capture_trace.h"
#include "loaded_library.h"

namespace cltest {
namespace {

using testing::Contains;
using testing::HasSubstr;

constexpr double kForever = std::numeric_limits<double>::infinity();

// The capture as 16-bit samples, read while the device writes to it.
std::vector<int16_t> readCapture() {
    std::vector<int16_t> samples;
    const char* path = std::getenv("CANTRELLE_CAPTURE_FILE");
    if (path == nullptr) return samples;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return samples;
    int16_t block[4096];
    size_t got;
    while ((got = std::fread(block, sizeof(int16_t), 4096, file)) > 0)
        samples.insert(samples.end(), block, block + got);
    std::fclose(file);
    samples.resize(samples.size() & ~size_t{1});  // whole frames
    return samples;
}

size_t capturedFrames() { return readCapture().size() / 2; }

class AudioOutput : public LoadedCantrelle {
protected:
    // The game owns COM and Media Foundation.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        ASSERT_TRUE(SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET)));
        LoadedCantrelle::SetUp();
    }
    void TearDown() override {
        LoadedCantrelle::TearDown();
        MFShutdown();
        CoUninitialize();
    }

    bool open(bool exclusive = false) {
        exclusiveMs_ = sharedMs_ = -1.0f;
        return cl.initaudio(0, 0, exclusive ? 1 : 0, 0.0f, 0, 1, &exclusiveMs_, &sharedMs_, nullptr, false);
    }

    // Waits until the device has played `frames` frames past `from`. The
    // device runs on its own; this only bounds how long a broken output
    // may keep the test waiting.
    size_t waitForFrames(size_t from, size_t frames) {
        const DWORD start = GetTickCount();
        size_t now = capturedFrames();
        while (now < from + frames && GetTickCount() - start < 60000) {
            Sleep(5);
            now = capturedFrames();
        }
        EXPECT_GE(now, from + frames) << "the device stopped playing";
        return now;
    }

    // Waits until the capture holds `frames` audible frames from `from` on.
    std::vector<CapturedFrame> waitForAudible(size_t from, size_t frames) {
        const DWORD start = GetTickCount();
        std::vector<CapturedFrame> audible = audibleFrames(readCapture(), from);
        while (audible.size() < frames && GetTickCount() - start < 60000) {
            Sleep(5);
            audible = audibleFrames(readCapture(), from);
        }
        EXPECT_GE(audible.size(), frames) << "the device stopped playing";
        return audible;
    }

    // Waits until the capture holds the first `frames` frames of `sound` in
    // order from `from` on, or shows a fault. The waits for the capture are
    // bounded only so that a broken output cannot keep the test waiting.
    SoundTrace waitForSound(const std::vector<float>& sound, size_t from, size_t frames) {
        const DWORD start = GetTickCount();
        SoundTrace trace = traceSound(readCapture(), sound, from);
        while (trace.at.size() < frames && trace.fault.empty() && GetTickCount() - start < 60000) {
            Sleep(5);
            trace = traceSound(readCapture(), sound, from);
        }
        EXPECT_EQ(trace.fault, "");
        EXPECT_GE(trace.at.size(), frames) << "the sound did not play";
        return trace;
    }

    // First frame at or after `from` whose left sample is not silent.
    static size_t firstSound(const std::vector<int16_t>& capture, size_t from) {
        for (size_t frame = from; frame < capture.size() / 2; ++frame) {
            if (capture[2 * frame] != 0) return frame;
        }
        return SIZE_MAX;
    }

    int32_t loadStereo(const std::vector<float>& samples, uint32_t rate = 48000, float speed = 1.0f) {
        return cl.loadfloat(samples.data(), static_cast<uint32_t>(samples.size()), 2, rate, 0, speed, 0.0f, false,
                            nullptr);
    }

    float exclusiveMs_ = 0, sharedMs_ = 0;
};

// A sound none of whose frames is silent and each of whose first 489527
// frames is its own: left in [0.1, 0.9) counts frames modulo 997, right in
// (-0.9, -0.1] counts the 997s, in steps far wider than the rounding.
std::vector<float> numbered(uint32_t frames) {
    std::vector<float> samples(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        samples[2 * i] = 0.1f + 0.8f * static_cast<float>(i % 997u) / 997.0f;
        samples[2 * i + 1] = -0.1f - 0.8f * static_cast<float>((i / 997u) % 491u) / 491.0f;
    }
    return samples;
}

// Quieter than anything else a test plays and never silent: looped under
// the rest, it makes every frame the engine writes audible, so that the
// silent frames of the capture are Wine's alone.
constexpr float kCarrier = 0.01f;

std::vector<std::string> devices;
void recordDevice(int32_t provider, const char* id, const char* name) {
    devices.push_back(std::to_string(provider) + "|" + id + "|" + name);
}

TEST_F(AudioOutput, TheEndpointIsListedAndOpensByItsId) {
    devices.clear();
    cl.enumaudiodevices(recordDevice);
    ASSERT_EQ(devices.size(), 1u) << "Wine shows one render endpoint";
    const std::string& entry = devices[0];
    const size_t bar = entry.find('|', 2);
    const std::string id = entry.substr(2, bar - 2);
    EXPECT_EQ(entry.substr(0, 2), "2|");
    EXPECT_EQ(id.front(), '{');
    EXPECT_GT(entry.size(), bar + 1) << "the endpoint has a name";
    EXPECT_THAT(logged(), testing::IsEmpty());

    ASSERT_TRUE(cl.initaudio(2, 0, 0, 0.0f, 0, 0, nullptr, nullptr, id.c_str(), false));
    cl.freeaudio();
}

TEST_F(AudioOutput, SharedAndExclusiveOpenAndReportTheirDefaults) {
    for (bool exclusive : {false, true}) {
        ASSERT_TRUE(open(exclusive)) << testing::PrintToString(logged());
        const std::vector<std::string> lines = logged();
        std::string defaults;
        for (const std::string& line : lines) {
            if (line.find("Default settings:") != std::string::npos) defaults = line;
            std::printf("%s", line.c_str());  // the figures of this Wine
        }
        char expected[128];
        std::snprintf(expected, sizeof expected, "Default settings: shared=%.1fms, exclusive=%.1fms", sharedMs_,
                      exclusiveMs_);
        EXPECT_THAT(defaults, HasSubstr(expected));
        EXPECT_GT(sharedMs_, 0.0f);
        EXPECT_GT(exclusiveMs_, 0.0f);
        EXPECT_FALSE(cl.audioneedsreinit());
        const size_t from = capturedFrames();
        waitForFrames(from, 4800);  // it plays
        cl.freeaudio();
    }
}

// What Wine's device reports: a 10 ms period, float stereo at 48000 shared,
// and an exclusive buffer of 3840 frames (eight periods).
TEST_F(AudioOutput, OutputInfoAnswersWhatTheDeviceReports) {
    for (bool exclusive : {false, true}) {
        ASSERT_TRUE(open(exclusive));
        const size_t from = capturedFrames();
        waitForFrames(from, 4800);  // it plays
        CantrelleOutputInfo info{};
        info.size = sizeof info;
        ASSERT_TRUE(cl.getoutputinfo(&info)) << testing::PrintToString(logged());
        std::printf(
            "%s: format %u, %u Hz, %u channels, period %u, buffer %u, fill target %u, latency %u, "
            "underruns %llu\n",
            exclusive ? "exclusive" : "shared", info.sampleFormat, info.frameRate, info.channels,
            info.devicePeriodFrames, info.bufferFrames, info.fillTargetFrames, info.latencyFrames,
            static_cast<unsigned long long>(info.underruns));
        EXPECT_EQ(info.size, sizeof info);
        EXPECT_EQ(info.provider, 2u);
        EXPECT_EQ(info.exclusive, exclusive ? 1u : 0u);
        EXPECT_EQ(info.frameRate, 48000u);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(info.devicePeriodFrames, 480u);
        if (exclusive) {
            EXPECT_EQ(info.bufferFrames, 3840u);
        } else {
            EXPECT_EQ(info.sampleFormat, 6u);
        }
        EXPECT_EQ(info.fillTargetFrames, info.bufferFrames);  // not strict: the whole buffer
        EXPECT_GE(info.latencyFrames, info.fillTargetFrames);
        cl.freeaudio();
        EXPECT_FALSE(cl.getoutputinfo(&info));
        EXPECT_THAT(logged(), Contains(logLine("Failed to get output info (audio not initialised)")));
    }
}

// The heard clock on a real device: it never passes the mixed clock, never
// runs backwards and moves on; with the output closed the engine clock
// stands in. How closely it trails the mix and how smoothly it moves
// between the device's reports depend on when the device and the reads
// run: the native scenarios hold it to both exactly (heard_clock_test.cpp),
// bench/timeline.sh measures them under Wine.
TEST_F(AudioOutput, TheHeardClockTrailsTheMixAndNeverRunsBackwards) {
    for (bool exclusive : {false, true}) {
        ASSERT_TRUE(open(exclusive));
        cl.startclock();
        // A second of output: the fit has found the device's rate (Wine's
        // exclusive device plays four times as fast as real time).
        waitForFrames(capturedFrames(), 48000);
        const double first = cl.getheardclock();
        double last = first;
        int backwards = 0;
        // Until a tenth of a second more has been heard; the wall time only
        // bounds how long a clock that stands still keeps the test.
        const DWORD start = GetTickCount();
        for (int read = 0; last < first + 0.1 && GetTickCount() - start < 60000; ++read) {
            const double heard = cl.getheardclock();
            const double mixed = cl.getclock();
            backwards += heard < last;
            EXPECT_LE(heard, mixed + 1e-9) << "read " << read;
            last = heard;
            if (HasFailure()) break;
        }
        EXPECT_EQ(backwards, 0);
        EXPECT_GE(last, first + 0.1) << "the heard clock stood still";
        cl.freeaudio();
        EXPECT_EQ(cl.getheardclock(), cl.getclock());
        cl.stopclock();
    }
}

// Every frame of the sound reaches the device, in order and sample for
// sample, and nothing follows it.
TEST_F(AudioOutput, APlayedSoundAppearsSampleForSample) {
    for (bool exclusive : {false, true}) {
        ASSERT_TRUE(open(exclusive));
        const std::vector<float> samples = numbered(4800);
        const int32_t id = loadStereo(samples);
        ASSERT_GE(id, 0);
        const size_t from = capturedFrames();
        cl.play(static_cast<uint32_t>(id));
        const SoundTrace trace = waitForSound(samples, from, 4800);
        waitForFrames(capturedFrames(), 4800);  // and what the engine wrote after it
        cl.freeaudio();

        ASSERT_EQ(trace.at.size(), 4800u) << (exclusive ? "exclusive" : "shared");
        EXPECT_THAT(audibleFrames(readCapture(), trace.at.back() + 1), testing::IsEmpty()) << "silence after the sound";
        cl.unload(static_cast<uint32_t>(id));
    }
}

// Starts scheduled a quarter second of clock apart lie 12000 frames apart
// in what the engine wrote. The carrier keeps each of those frames audible,
// so the silence Wine adds of its own is left out of the count.
TEST_F(AudioOutput, SoundsScheduledAQuarterSecondApartStartTwelveThousandFramesApart) {
    ASSERT_TRUE(open());
    const int32_t carrier = loadStereo(std::vector<float>(48000 * 4 * 2, kCarrier));  // no loop seam in the way
    const int32_t first = loadStereo(std::vector<float>(200, 0.5f));
    const int32_t second = loadStereo(std::vector<float>(200, 0.25f));
    cl.setloop(static_cast<uint32_t>(carrier), 1);
    cl.play(static_cast<uint32_t>(carrier));
    const size_t from = capturedFrames();
    cl.startclock();
    cl.scheduleclock(static_cast<uint32_t>(first), 0.5, kForever);
    cl.scheduleclock(static_cast<uint32_t>(second), 0.75, kForever);
    // The second start is 36000 frames into the clock, which started at most
    // a device buffer after `from`.
    const std::vector<CapturedFrame> frames = waitForAudible(from, 48000);
    cl.freeaudio();

    // The carrier alone, or a sound starting on top of it.
    auto startFrom = [&](size_t index) {
        while (index < frames.size() && std::abs(frames[index].left - image(kCarrier)) <= 1) ++index;
        return index;
    };
    const size_t firstStart = startFrom(0);
    ASSERT_LT(firstStart, frames.size());
    EXPECT_NEAR(frames[firstStart].left, image(0.5f + kCarrier), 1);
    const size_t secondStart = startFrom(firstStart + 100);
    ASSERT_LT(secondStart, frames.size());
    EXPECT_NEAR(frames[secondStart].left, image(0.25f + kCarrier), 1);
    EXPECT_EQ(secondStart - firstStart, 12000u);
}

// Pausing lets what was queued play out and then gives silence alone;
// unpausing resumes the sound at its next frame, none lost or repeated.
TEST_F(AudioOutput, PauseGivesSilenceAndUnpauseResumes) {
    ASSERT_TRUE(open());
    const std::vector<float> samples = numbered(48000 * 10);  // ten seconds
    const int32_t id = loadStereo(samples);
    const size_t from = capturedFrames();
    cl.play(static_cast<uint32_t>(id));
    waitForSound(samples, from, 4800);
    ASSERT_TRUE(cl.pauseaudio());
    // Wine writes what it was handed before anything else, so once the
    // capture has grown by far more than the device holds, it is all there.
    waitForFrames(capturedFrames(), 48000);
    const SoundTrace beforePause = traceSound(readCapture(), samples, from);
    ASSERT_EQ(beforePause.fault, "");
    ASSERT_GE(beforePause.at.size(), 4800u);
    const size_t pausedUntil = waitForFrames(capturedFrames(), 48000);
    EXPECT_EQ(traceSound(readCapture(), samples, from).at, beforePause.at) << "sound while paused";

    cl.unpauseaudio();
    const size_t played = beforePause.at.size();
    const SoundTrace resumed = waitForSound(samples, from, played + 4800);
    cl.freeaudio();
    ASSERT_GE(resumed.at.size(), played + 4800);
    EXPECT_GE(resumed.at[played], pausedUntil) << "frame " << played << " played before unpauseaudio";
}

TEST_F(AudioOutput, ReopeningKeepsSoundsIdsAndClock) {
    ASSERT_TRUE(open());
    const std::vector<float> samples = numbered(960);
    const int32_t id = loadStereo(samples);
    cl.startclock();
    waitForFrames(capturedFrames(), 4800);
    cl.freeaudio();
    const double clockAtClose = cl.getclock();
    EXPECT_GT(clockAtClose, 0.0);

    ASSERT_TRUE(open());
    EXPECT_TRUE(cl.clockrunning());
    EXPECT_GE(cl.getclock(), clockAtClose);
    const size_t from = capturedFrames();
    cl.play(static_cast<uint32_t>(id));
    waitForSound(samples, from, 960);  // the whole sound, in order
    cl.freeaudio();
    EXPECT_EQ(loadStereo(samples), id + 1) << "ids go on";
}

TEST_F(AudioOutput, SleepPollingAndAStrictBufferPlayToo) {
    ASSERT_TRUE(cl.initaudio(0, 48000, 0, 5.0f, 1, 0, nullptr, nullptr, nullptr, true));
    const int32_t id = loadStereo(numbered(480));
    const size_t from = capturedFrames();
    cl.play(static_cast<uint32_t>(id));
    waitForFrames(from, 9600);
    cl.freeaudio();
    EXPECT_NE(firstSound(readCapture(), from), SIZE_MAX);
}

// A game may let go of the library with the output still open: the output
// keeps it loaded (no deadlock joining the audio thread while unloading),
// and a game that loads it again finds it open.
TEST_F(AudioOutput, UnloadingWithTheOutputOpenKeepsTheLibraryUntilItCloses) {
    ASSERT_TRUE(open());
    waitForFrames(capturedFrames(), 4800);
    const HMODULE module = GetModuleHandleW(L"Cantrelle.dll");
    ASSERT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetModuleHandleW(L"Cantrelle.dll"), module);
    ASSERT_EQ(LoadLibraryW(L"Cantrelle.dll"), module);
    EXPECT_FALSE(open());
    EXPECT_THAT(logged(), Contains(logLine("Audio already initialised")));
    waitForFrames(capturedFrames(), 4800);  // still playing
    cl.freeaudio();                         // the last reference is the fixture's again
}

TEST_F(AudioOutput, TheSystemResamplerConvertsWithinTheCapacity) {
    ASSERT_TRUE(open());  // 48000 frames per second on Wine
    const std::vector<float> second = numbered(44100);
    const int32_t id = loadStereo(second, 44100);
    ASSERT_GE(id, 0) << testing::PrintToString(logged());
    const double frames = cl.getlength(static_cast<uint32_t>(id)) * 48000.0;
    EXPECT_LE(frames, 48001.0);  // the capacity: expected frames plus one
    EXPECT_GT(frames, 47000.0);

    const int32_t fast = loadStereo(second, 44100, 2.0f);
    ASSERT_GE(fast, 0);
    EXPECT_NEAR(cl.getlength(static_cast<uint32_t>(fast)), cl.getlength(static_cast<uint32_t>(id)) / 2, 0.002);
    EXPECT_THAT(logged(), testing::Not(Contains(HasSubstr("Expected at most"))));
    cl.freeaudio();
}

}  // namespace
}  // namespace cltest
