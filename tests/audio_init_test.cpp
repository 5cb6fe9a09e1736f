/*
 * Exercises initAudio's refusals and the log lines each one leaves, the main-thread rule that
 * initAudio sets and freeAudio and audioNeedsReinit enforce, freeAudio's deferral of record frees
 * until every sound is unloaded, and the null-callback checks of getBuildString and
 * enumAudioDevices. Outside Windows, NoSoundServer redirects the sound-server environment
 * variables for its scope, so the PulseAudio and PipeWire providers fail the same way on every
 * machine. Most tests open the fake provider through the fixture's openFake first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "fakes/engine_fixture.h"
#include "sound/loading.h"

namespace cl::test {
namespace {

#ifndef _WIN32
// Points libpulse and libpipewire at sockets nobody listens on for the
// scope's life.
class NoSoundServer {
public:
    NoSoundServer() {
        point("PULSE_SERVER", "unix:/nonexistent/cantrelle-test-no-server", &savedPulse_);
        point("PIPEWIRE_REMOTE", "/nonexistent/cantrelle-test-no-daemon", &savedPipeWire_);
    }
    ~NoSoundServer() {
        restore("PULSE_SERVER", savedPulse_);
        restore("PIPEWIRE_REMOTE", savedPipeWire_);
    }

private:
    // The old value is copied into a string before setenv runs, because setenv may overwrite the
    // storage getenv returned; an unset variable leaves `saved` empty.
    static void point(const char* variable, const char* value, std::optional<std::string>* saved) {
        if (const char* was = std::getenv(variable)) *saved = was;
        setenv(variable, value, 1);
    }
    // An empty `saved` means the variable was unset before the scope began, so it is removed
    // rather than set to an empty string.
    static void restore(const char* variable, const std::optional<std::string>& saved) {
        if (saved) {
            setenv(variable, saved->c_str(), 1);
        } else {
            unsetenv(variable);
        }
    }
    std::optional<std::string> savedPulse_;
    std::optional<std::string> savedPipeWire_;
};
#endif

using AudioInitTest = EngineTest;

// Only frameRate is set; every other field keeps its default member initialiser.
ProviderInitArgs rate(uint32_t frameRate) { return ProviderInitArgs{.frameRate = frameRate}; }

// With the default 4 frames this passes 8 floats of 0.5 as 2 channels at 48000 Hz on bus 0, at
// speed 1 with no pitch shift.
int32_t loadStereo(Engine& engine, uint32_t frames = 4) {
    std::vector<float> samples(frames * 2, 0.5f);
    return loadFloat(engine, samples.data(), frames * 2, 2, 48000, 0, 1.0f, 0.0f, false, nullptr);
}

// Provider 1 must not write through the out pointers, so 7 and 8 survive, while init resets the
// music bus target from 0.25 to 1.
TEST_F(AudioInitTest, NullProviderSetsSixteenBitStereoAndLeavesOutPointers) {
    engine_.buses.musicVolume.target = 0.25f;
    float exclusiveMs = 7.0f, sharedMs = 8.0f;
    ProviderInitArgs args = rate(44100);
    args.exclusiveDefaultMs = &exclusiveMs;
    args.sharedDefaultMs = &sharedMs;
    ASSERT_TRUE(initAudio(engine_, 1, args));
    EXPECT_EQ(engine_.output.outputFormat.load(), SampleFormat::Pcm16);
    EXPECT_EQ(engine_.output.frameRate(), 44100u);
    EXPECT_EQ(engine_.output.outputChannels.load(), 2u);
    EXPECT_EQ(exclusiveMs, 7.0f);
    EXPECT_EQ(sharedMs, 8.0f);
    EXPECT_EQ(engine_.buses.musicVolume.target.load(), 1.0f);
    EXPECT_TRUE(engine_.isMainThread());
    EXPECT_FALSE(audioNeedsReinit(engine_));
}

// Each refusal is checked with the log line it leaves, in the order the checks run.
TEST_F(AudioInitTest, RefusalsInTheirOrder) {
    EXPECT_FALSE(initAudio(engine_, 1, rate(0)));
    EXPECT_TRUE(logged("Frame rate must be non-zero (got 0)"));
    EXPECT_TRUE(logged("Failed to initialise audio"));

#ifndef _WIN32
    // Provider 2 has no device outside Windows (Windows opens it for real:
    // the Wine tests); provider 0 means the sound server's, which says when
    // none answers.
    log_.clear();
    EXPECT_FALSE(initAudio(engine_, kWasapiProvider, rate(48000)));
    EXPECT_TRUE(logged("WASAPI output is not available in this build"));
    EXPECT_TRUE(logged("Failed to initialise audio"));
    EXPECT_EQ(engine_.audio.currentProviderId.load(), kWasapiProvider);

    // With no PipeWire daemon listening, provider 0 is the PulseAudio one.
    const NoSoundServer noServer;
    // Provider 0 is recorded as kPulseAudioProvider, so the expected id depends on which one was
    // asked for.
    for (const int32_t provider : {0, kPipeWireProvider}) {
        SCOPED_TRACE(provider);
        log_.clear();
        EXPECT_FALSE(initAudio(engine_, provider, rate(48000)));
        EXPECT_EQ(engine_.audio.currentProviderId.load(), provider == 0 ? kPulseAudioProvider : provider);
        EXPECT_TRUE(logged("audio_wasapi@19d5a091:859 failed with HRESULT 0x88890010"));
        EXPECT_TRUE(logged("Failed to initialise audio"));
        EXPECT_TRUE(
            logged("The sound server is not running: start it (PipeWire or PulseAudio on Linux), then open the "
                   "output again"));
    }
#endif

    log_.clear();
    ProviderInitArgs negative = rate(48000);
    negative.bufferMs = -1.0f;
    EXPECT_FALSE(initAudio(engine_, kFakeProvider, negative));
    EXPECT_TRUE(logged("Requested buffer size must be positive (or 0 for default)"));
    // The provider id is stored before the buffer size is checked, yet audio is not marked
    // initialised.
    EXPECT_EQ(engine_.audio.currentProviderId.load(), kFakeProvider);  // found before the check
    EXPECT_FALSE(engine_.audio.audioInitialised.load());
}

// Provider 5 is refused without replacing the fake, so audioNeedsReinit still reads the fake's
// flag.
TEST_F(AudioInitTest, UnknownProviderKeepsTheCurrentOne) {
    openFake();
    freeAudio(engine_);
    fake_->needsReinit = true;
    EXPECT_FALSE(initAudio(engine_, 5, rate(48000)));
    EXPECT_TRUE(logged("Requested audio provider is not available on this platform"));
    EXPECT_TRUE(audioNeedsReinit(engine_));  // still asks the fake
}

// The second call comes from another thread; the refusal leaves the main thread as the one that
// opened the fake.
TEST_F(AudioInitTest, SecondInitRefusesAndKeepsTheMainThread) {
    openFake();
    std::thread([&] { EXPECT_FALSE(initAudio(engine_, 1, rate(48000))); }).join();
    EXPECT_TRUE(logged("Audio already initialised"));
    EXPECT_TRUE(engine_.isMainThread());
}

TEST_F(AudioInitTest, MainThreadRule) {
    // No init has run yet, so no thread counts as main and both calls are refused.
    freeAudio(engine_);  // no main thread before initaudio
    EXPECT_TRUE(logged("FreeAudio must be called from the main thread"));
    EXPECT_FALSE(audioNeedsReinit(engine_));
    EXPECT_TRUE(logged("AudioNeedsReinit must be called from the main thread"));

    EXPECT_FALSE(initAudio(engine_, 1, rate(0)));  // a failed init still names the main thread
    log_.clear();
    freeAudio(engine_);
    EXPECT_TRUE(logged("Audio not initialised"));

    openFake();
    // A call from another thread is refused, so the fake is not shut down until the main thread
    // calls.
    std::thread([&] { freeAudio(engine_); }).join();
    EXPECT_EQ(fake_->shutdownCalls, 0);
    freeAudio(engine_);
    EXPECT_EQ(fake_->shutdownCalls, 1);
    EXPECT_FALSE(engine_.audio.audioInitialised.load());
}

// While audio runs, unloadSound only marks the record; freeAudio frees it. Ids keep counting after
// the free, so the next load gets kept + 1.
TEST_F(AudioInitTest, FreeAudioReleasesOnlyWhenEverySoundIsUnloaded) {
    openFake();
    const int32_t kept = loadStereo(engine_);
    freeAudio(engine_);
    EXPECT_NE(engine_.sounds.lookupSound(kept), nullptr);  // still loaded, same id

    openFake();
    unloadSound(engine_, kept);  // audio runs: nothing is freed yet
    EXPECT_EQ(engine_.sounds.soundCount(), 1u);
    freeAudio(engine_);
    EXPECT_EQ(engine_.sounds.soundCount(), 0u);
    EXPECT_EQ(loadStereo(engine_), kept + 1);
}

TEST_F(AudioInitTest, BuildStringAndDeviceListingRefuseNullCallbacks) {
    // Statics, because only a captureless lambda converts to the plain function pointer these
    // calls take.
    static int calls;
    static std::string received;
    calls = 0;
    auto callback = [](const char* text) -> intptr_t {
        ++calls;
        received = text;
        return 0x1234;
    };
    // The callback's return value is passed back unchanged, and a null callback gives 0.
    EXPECT_EQ(getBuildString(engine_, callback), 0x1234);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(received, "Cantrelle Engine 0.35 (19d5a091) compiled for Windows x86_64");
    EXPECT_EQ(getBuildString(engine_, nullptr), 0);
    EXPECT_TRUE(logged("Failed to get build string (callback is null)"));

    enumAudioDevices(engine_, nullptr);
    EXPECT_TRUE(logged("Failed to enumerate audio devices (callback is null)"));
    EXPECT_FALSE(logged("Failed to enumerate audio devices for provider"));
#ifndef _WIN32
    // The sound server's devices, and a line when no server answers.
    static int devices;
    // Reset on each run, since the static keeps its value when the test is repeated.
    devices = 0;
    const NoSoundServer noServer;
    enumAudioDevices(engine_, [](int32_t, const char*, const char*) { ++devices; });
    EXPECT_EQ(devices, 0);
    EXPECT_TRUE(logged("Failed to enumerate audio devices for provider: 4"));
#endif
}

}  // namespace
}  // namespace cl::test
