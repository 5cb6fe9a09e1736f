// The Linux output on a real sound server: the clocked rig's null sink
// (scripts/clocked-sink.sh), whose monitor records what the sink played.
// Run inside `scripts/clocked-sink.sh run`, which passes the rig's folder in
// CANTRELLE_CLOCKED_DIR, so these tests can stop and restart its server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/audio_wasapi.h"
#include "clock/clock.h"
#include "engine/audio_init.h"
#include "engine/engine.h"
#include "engine/output_info.h"
#include "fakes/eventually.h"
#include "fakes/log_capture.h"
#include "fakes/render_watch.h"
#include "platform/counter.h"
#include "platform/posix/pulse_platform.h"
#include "sound/loading.h"
#include "sound/playback.h"
#include "sound/scheduling.h"

namespace cl::test {
namespace {

using namespace std::chrono_literals;

std::string rigVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The server's platform layer with the audio thread watched from its first
// wait on, after its start-up: every wake of the steady state, our layer's
// calls included, runs in a rendering scope.
class WatchedPulsePlatform final : public platform::AudioPlatform {
public:
    platform::AudioPlatform& real = platform::pulseAudioPlatform();

    bool hasAudioDevices() const override { return real.hasAudioDevices(); }
    const char* wineVersion() const override { return real.wineVersion(); }
    const char* outputName() const override { return real.outputName(); }
    const char* unavailableReason() const override { return real.unavailableReason(); }
    bool offersExclusiveMode() const override { return real.offersExclusiveMode(); }
    uint32_t timeGetDevCaps(uint32_t* low, uint32_t* high) override { return real.timeGetDevCaps(low, high); }
    void timeBeginPeriod(uint32_t period) override { real.timeBeginPeriod(period); }
    void timeEndPeriod(uint32_t period) override { real.timeEndPeriod(period); }
    uint32_t createTimerEvent(std::unique_ptr<platform::TimerEvent>* event) override {
        return real.createTimerEvent(event);
    }
    uint32_t timeSetEvent(uint32_t delayMs, platform::TimerEvent& event, uint32_t* timerId) override {
        return real.timeSetEvent(delayMs, event, timerId);
    }
    void timeKillEvent(uint32_t timerId) override { real.timeKillEvent(timerId); }
    uint32_t createThread(std::function<void()> body, std::unique_ptr<platform::AudioThread>* thread) override {
        return real.createThread(std::move(body), thread);
    }
    uint32_t joinProAudioTask() override { return real.joinProAudioTask(); }
    uint32_t raiseToTimeCritical() override { return real.raiseToTimeCritical(); }
    void waitForTimer(platform::TimerEvent& event, uint32_t timeoutMs) override {
        thread_local std::optional<RenderingScope> watched;
        if (!watched) watched.emplace();
        real.waitForTimer(event, timeoutMs);
    }
    void sleep(uint32_t ms) override { real.sleep(ms); }
    int32_t createDeviceEnumerator(std::unique_ptr<platform::DeviceEnumerator>* enumerator) override {
        return real.createDeviceEnumerator(enumerator);
    }
    int32_t createResampler(std::unique_ptr<platform::SampleRateTransform>* transform) override {
        return real.createResampler(transform);
    }
    int32_t guidText(const platform::Guid& guid, std::wstring* text) override { return real.guidText(guid, text); }
    uint32_t utf8ToWide(const char* text, std::wstring* wide) override { return real.utf8ToWide(text, wide); }
    uint32_t wideToUtf8(const wchar_t* text, std::string* utf8) override { return real.wideToUtf8(text, utf8); }
};

// What the sink plays, as its monitor records it (left channel), from the
// moment the recorder is connected.
class SinkRecorder {
public:
    SinkRecorder() {
        int ends[2];
        if (pipe(ends) != 0) return;
        const std::string device = "-d" + rigVariable("CANTRELLE_CLOCKED_MONITOR");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            execlp("parec", "parec", device.c_str(), "--raw", "--format=float32le", "--rate=48000", "--channels=2",
                   "--latency-msec=10", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ends[1]);
        if (pid_ < 0) {
            close(ends[0]);
            return;
        }
        reader_ = std::thread([this, from = ends[0]] { read(from); });
    }
    ~SinkRecorder() { stop(); }
    bool recording() const { return pid_ > 0; }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        reader_.join();
    }
    std::vector<float> left() {
        std::lock_guard<std::mutex> hold(lock_);
        return left_;
    }

private:
    void read(int from) {
        FILE* in = fdopen(from, "r");
        float frame[2];
        while (in != nullptr && std::fread(frame, sizeof frame, 1, in) == 1) {
            std::lock_guard<std::mutex> hold(lock_);
            left_.push_back(frame[0]);
        }
        if (in != nullptr) std::fclose(in);
    }
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::vector<float> left_;
};

// The frame of each click's peak: a click is a run of samples above the
// threshold, and clicks lie more than `gap` frames apart.
std::vector<int64_t> clickPeaks(const std::vector<float>& samples, float threshold, int64_t gap = 2000) {
    std::vector<int64_t> peaks;
    int64_t last = -gap - 1;
    for (int64_t i = 0; i < static_cast<int64_t>(samples.size()); ++i) {
        if (std::fabs(samples[i]) < threshold) continue;
        if (i - last > gap) {
            peaks.push_back(i);
        } else if (std::fabs(samples[i]) > std::fabs(samples[peaks.back()])) {
            peaks.back() = i;
        }
        last = i;
    }
    return peaks;
}

class NativeOutputTest : public ::testing::Test {
protected:
    NativeOutputTest() : engine_(makeRegistry(), &LogCapture::sink) {}
    ~NativeOutputTest() override {
        if (engine_.audio.audioInitialised.load()) freeAudio(engine_);
        EXPECT_LE(log_.renderLines(), lossLinesAllowed_) << "the audio thread logged while playing";
    }
    void SetUp() override {
        if (rigVariable("CANTRELLE_CLOCKED_MONITOR").empty()) {
            GTEST_SKIP() << "no clocked rig: run inside scripts/clocked-sink.sh run";
        }
    }

    bool open(uint32_t rate = 0, float bufferMs = 0.0f, bool exclusive = false) {
        ProviderInitArgs args;
        args.frameRate = rate;
        args.bufferMs = bufferMs;
        args.exclusive = exclusive;
        return initAudio(engine_, 0, args);
    }
    CantrelleOutputInfo info() {
        CantrelleOutputInfo figures{};
        figures.size = sizeof figures;
        EXPECT_TRUE(getOutputInfo(engine_, &figures));
        return figures;
    }
    // A click: one loud sample, then silence.
    int32_t loadClick() {
        std::vector<float> samples(2 * 480, 0.0f);
        samples[0] = samples[1] = 0.5f;
        return loadFloat(engine_, samples.data(), static_cast<uint32_t>(samples.size()), 2, 48000, 0, 1.0f, 0.0f, false,
                         "click");
    }
    bool logged(const std::string& text) const { return log_.contains(text); }

    WatchedPulsePlatform platform_;
    LogCapture log_;
    // Lines the audio thread may log: one from each of the two calls of a
    // wake that meet a lost stream (whichever meets it first asks for the
    // reopen, and the test may close before the other does).
    int lossLinesAllowed_ = 0;
    bool loggedALoss() const {
        return logged("Failed to read the device position: 0x88890004") ||
               logged("audio_wasapi@19d5a091:1465 failed with HRESULT 0x88890004");
    }
    Engine engine_;

private:
    ProviderRegistry makeRegistry() {
        ProviderRegistry registry;
        registry.add(kPulseAudioProvider, std::make_unique<WasapiProvider>(platform_, kPulseAudioProvider));
        return registry;
    }
};

TEST_F(NativeOutputTest, OpensOnTheDefaultSinkWithTheServersFigures) {
    ASSERT_TRUE(open());
    EXPECT_EQ(engine_.audio.currentProviderId.load(), kPulseAudioProvider);
    CantrelleOutputInfo figures = info();
    EXPECT_EQ(figures.provider, static_cast<uint32_t>(kPulseAudioProvider));
    EXPECT_EQ(figures.frameRate, 48000u);  // the sink's own rate
    EXPECT_EQ(figures.channels, 2u);
    EXPECT_EQ(figures.sampleFormat, 6u);         // float, as the server mixes
    EXPECT_EQ(figures.fillTargetFrames, 1440u);  // 30 ms by default
    EXPECT_EQ(figures.latencyFrames, 1440u);     // the sink's share lies within it
    EXPECT_GT(figures.devicePeriodFrames, 0u);   // the server's request size
    EXPECT_LE(figures.devicePeriodFrames, 1440u);
    freeAudio(engine_);

    // A requested latency is kept to the frame, and another rate is converted by the server.
    ASSERT_TRUE(open(44100, 20.0f));
    figures = info();
    EXPECT_EQ(figures.frameRate, 44100u);
    EXPECT_EQ(figures.fillTargetFrames, 882u);
    freeAudio(engine_);

    EXPECT_FALSE(open(0, 0.0f, true));
    EXPECT_TRUE(logged("Exclusive mode is not available through PulseAudio: open in shared mode"));
}

TEST_F(NativeOutputTest, DevicesAreTheServersSinks) {
    static std::vector<std::string> listed;
    listed.clear();
    enumAudioDevices(engine_, [](int32_t provider, const char* id, const char* name) {
        listed.push_back(std::to_string(provider) + " " + id + " " + name);
    });
    EXPECT_THAT(listed, ::testing::Contains(::testing::StartsWith("4 " + rigVariable("CANTRELLE_CLOCKED_SINK") + " ")));

    ProviderInitArgs byId;
    const std::string sink = rigVariable("CANTRELLE_CLOCKED_SINK");
    byId.deviceId = sink.c_str();
    EXPECT_TRUE(initAudio(engine_, 0, byId));
    freeAudio(engine_);
    byId.deviceId = "no-such-sink";
    EXPECT_FALSE(initAudio(engine_, 0, byId));
    EXPECT_TRUE(logged("audio_wasapi@19d5a091:874 failed with HRESULT 0x80070490"));  // not found
}

// Two sounds scheduled 0.25 s apart start 12000 frames apart in what the
// sink played, at the sink's rate, and within a frame of it when the server
// converts from 44100 Hz.
TEST_F(NativeOutputTest, ScheduledSoundsStartTheirDistanceApartInWhatTheSinkPlayed) {
    for (const uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        SinkRecorder recorder;
        ASSERT_TRUE(recorder.recording());
        ASSERT_TRUE(open(rate));
        const int32_t first = loadClick();
        const int32_t second = loadClick();
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        startClockFrom(engine_, 0.0);
        scheduleClock(engine_, static_cast<uint32_t>(first), 0.3, INFINITY);
        scheduleClock(engine_, static_cast<uint32_t>(second), 0.55, INFINITY);
        std::this_thread::sleep_for(900ms);
        freeAudio(engine_);
        recorder.stop();
        const std::vector<int64_t> peaks = clickPeaks(recorder.left(), 0.2f);
        ASSERT_EQ(peaks.size(), 2u);
        if (rate == 48000) {
            EXPECT_EQ(peaks[1] - peaks[0], 12000);
        } else {
            EXPECT_NEAR(static_cast<double>(peaks[1] - peaks[0]), 12000.0, 1.0);
        }
        unloadSound(engine_, static_cast<uint32_t>(first));
        unloadSound(engine_, static_cast<uint32_t>(second));
    }
}

// The heard clock follows the server's: it rises at the output rate and
// stays behind the engine clock by no more than what is written but not
// yet heard.
TEST_F(NativeOutputTest, TheHeardClockFollowsTheServersClock) {
    ASSERT_TRUE(open());
    startClockFrom(engine_, 0.0);
    std::this_thread::sleep_for(300ms);
    const int64_t startTicks = platform::counterNow();
    const double startHeard = heardClockAt(engine_, startTicks);
    double lastHeard = startHeard;
    const double fillSeconds = info().fillTargetFrames / 48000.0;
    for (int step = 0; step < 100; ++step) {
        std::this_thread::sleep_for(10ms);
        const int64_t now = platform::counterNow();
        const double heard = heardClockAt(engine_, now);
        const double engineClock = getClock(engine_);
        EXPECT_GE(heard, lastHeard) << "the heard clock ran back";
        EXPECT_LE(heard, engineClock + 0.001) << "heard before it was mixed";
        EXPECT_LE(engineClock - heard, fillSeconds + 0.012) << "heard later than the buffer explains";
        lastHeard = heard;
    }
    const double elapsed =
        static_cast<double>(platform::counterNow() - startTicks) / static_cast<double>(platform::counterFrequency());
    EXPECT_NEAR((lastHeard - startHeard) / elapsed, 1.0, 0.05);
}

// In the steady state the audio thread, our layer over the server included,
// neither allocates, locks nor logs (libpulse's own calls are its library's
// and not seen here).
TEST_F(NativeOutputTest, TheAudioThreadNeitherAllocatesNorLocksWhilePlaying) {
    ASSERT_TRUE(open());
    const int32_t click = loadClick();
    ASSERT_GE(click, 0);
    std::this_thread::sleep_for(200ms);
    const int64_t allocations = renderAllocationCount();
    const int64_t locks = renderLockCount();
    for (int i = 0; i < 20; ++i) {
        playFrom(engine_, static_cast<uint32_t>(click), 0.0);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(renderAllocationCount(), allocations);
    EXPECT_EQ(renderLockCount(), locks);
}

// Runs pactl against the rig's server; its exit status.
int pactl(const std::string& arguments) { return std::system(("pactl " + arguments + " > /dev/null").c_str()); }

// Loads a second null sink on the rig's server; its module's index, or -1.
int loadSink(const std::string& name) {
    FILE* out = popen(("pactl load-module module-null-sink rate=48000 channels=2 sink_name=" + name).c_str(), "r");
    if (out == nullptr) return -1;
    int index = -1;
    if (std::fscanf(out, "%d", &index) != 1) index = -1;
    return pclose(out) == 0 ? index : -1;
}

// A second sink: becoming the default asks an output on the default sink to
// reopen; vanishing asks an output opened on it by id to reopen.
TEST_F(NativeOutputTest, ADefaultSinkChangeOrALostSinkAsksForAReopen) {
    const std::string rig = rigVariable("CANTRELLE_CLOCKED_SINK");
    const int other = loadSink("cantrelle_other");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(open());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(audioNeedsReinit(engine_));
    ASSERT_EQ(pactl("set-default-sink cantrelle_other"), 0);
    EXPECT_TRUE(eventually([&] { return audioNeedsReinit(engine_); }));
    freeAudio(engine_);
    // The server moves a stream that follows the default along with it,
    // which the output takes as a loss; the change's own line may come
    // first or not at all (the output closes once it asks for a reopen).
    const bool changeLogged = logged("Default device changed: cantrelle_other [flow=0, role=0]");
    ASSERT_EQ(pactl("set-default-sink " + rig), 0);

    ProviderInitArgs byId;
    byId.deviceId = "cantrelle_other";
    ASSERT_TRUE(initAudio(engine_, 0, byId));
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(audioNeedsReinit(engine_));
    ASSERT_EQ(pactl("unload-module " + std::to_string(other)), 0);
    EXPECT_TRUE(eventually([&] { return audioNeedsReinit(engine_); }));
    freeAudio(engine_);
    // For each loss, one line from each of the two calls that met it.
    EXPECT_TRUE(loggedALoss());
    lossLinesAllowed_ = 4 + (changeLogged ? 1 : 0);
}

// The server goes away while playing: the game is told to reopen, and
// reopens once the server is back.
TEST_F(NativeOutputTest, AServerThatGoesAwayAsksForAReopenThatWorksWhenItIsBack) {
    const std::string dir = rigVariable("CANTRELLE_CLOCKED_DIR");
    const std::string rig = CLTEST_RIG_SCRIPT;
    ASSERT_TRUE(open());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(audioNeedsReinit(engine_));
    ASSERT_EQ(std::system((rig + " stop '" + dir + "'").c_str()), 0);
    EXPECT_TRUE(eventually([&] { return audioNeedsReinit(engine_); }));
    freeAudio(engine_);
    // The loss, said once by each of the two calls that met it.
    EXPECT_TRUE(loggedALoss());
    lossLinesAllowed_ = 2;
    EXPECT_FALSE(open());  // nothing to reopen on yet
    ASSERT_EQ(std::system((rig + " start '" + dir + "' > /dev/null").c_str()), 0);
    ASSERT_TRUE(open());
    EXPECT_FALSE(audioNeedsReinit(engine_));
    startClockFrom(engine_, 0.0);
    EXPECT_TRUE(eventually([&] { return heardClockAt(engine_, platform::counterNow()) > 0.1; }));
}

}  // namespace
}  // namespace cl::test
