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
#include "platform/posix/server_platforms.h"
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

// A server's platform layer with the audio thread watched from its first
// wait on, after its start-up: every wake of the steady state, our layer's
// calls included, runs in a rendering scope.
class WatchedServerPlatform final : public platform::AudioPlatform {
public:
    explicit WatchedServerPlatform(platform::AudioPlatform& server) : real(server) {}
    platform::AudioPlatform& real;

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

// What the sink plays, as its monitor records it, from the
// moment the recorder is connected.
class SinkRecorder {
public:
    SinkRecorder() {
        int ends[2];
        if (pipe(ends) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(ends[1], STDOUT_FILENO);
            close(ends[0]);
            close(ends[1]);
            // The script execs the recorder: the signal that stops it reaches it.
            execl(CLTEST_RECORD_SCRIPT, CLTEST_RECORD_SCRIPT, static_cast<char*>(nullptr));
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
    // The recorder takes from a few to several hundred milliseconds (under
    // load) to connect: what plays before that is not in the recording.
    // The rig's sink runs all the time, so its monitor delivers silence
    // from the moment the recorder is connected.
    bool waitUntilRecording() {
        return eventually([this] {
            std::this_thread::sleep_for(1ms);
            std::lock_guard<std::mutex> hold(lock_);
            return frames_.size() >= 2 * 4800;
        });
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        reader_.join();
    }
    // One channel of what was recorded: 0 left, 1 right.
    std::vector<float> channel(int which) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<float> samples(frames_.size() / 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = frames_[2 * i + which];
        return samples;
    }

private:
    void read(int from) {
        FILE* in = fdopen(from, "r");
        float frame[2];
        while (in != nullptr && std::fread(frame, sizeof frame, 1, in) == 1) {
            std::lock_guard<std::mutex> hold(lock_);
            frames_.insert(frames_.end(), frame, frame + 2);
        }
        if (in != nullptr) std::fclose(in);
    }
    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::vector<float> frames_;  // interleaved left, right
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

struct Server {
    int32_t provider;
    const char* name;
};

std::ostream& operator<<(std::ostream& out, const Server& server) { return out << server.name; }

// Each provider on the rig's server: PulseAudio's on either, PipeWire's own
// where the rig runs PipeWire.
class NativeOutputTest : public ::testing::TestWithParam<Server> {
protected:
    NativeOutputTest()
        : platform_(GetParam().provider == kPipeWireProvider ? platform::pipeWireAudioPlatform()
                                                             : platform::pulseAudioPlatform()),
          engine_(makeRegistry(), &LogCapture::sink) {}
    ~NativeOutputTest() override {
        if (engine_.audio.audioInitialised.load()) freeAudio(engine_);
        EXPECT_LE(log_.renderLines(), lossLinesAllowed_) << "the audio thread logged while playing";
    }
    void SetUp() override {
        if (rigVariable("CANTRELLE_CLOCKED_MONITOR").empty()) {
            GTEST_SKIP() << "no clocked rig: run inside scripts/clocked-sink.sh run";
        }
        if (GetParam().provider == kPipeWireProvider && rigVariable("CANTRELLE_CLOCKED_SERVER") != "pipewire") {
            GTEST_SKIP() << "the rig runs no PipeWire daemon";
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
    // A click: one loud sample on the left, then silence.
    int32_t loadClick() {
        std::vector<float> samples(2 * 480, 0.0f);
        samples[0] = 0.5f;
        return loadFloat(engine_, samples.data(), static_cast<uint32_t>(samples.size()), 2, 48000, 0, 1.0f, 0.0f, false,
                         "click");
    }
    bool logged(const std::string& text) const { return log_.contains(text); }

    WatchedServerPlatform platform_;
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
        const int32_t provider = GetParam().provider;
        ProviderRegistry registry;
        registry.add(provider, std::make_unique<WasapiProvider>(platform_, provider));
        registry.setDefaultChoice([provider] { return provider; });
        return registry;
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, NativeOutputTest,
                         ::testing::Values(Server{kPulseAudioProvider, "PulseAudio"},
                                           Server{kPipeWireProvider, "PipeWire"}),
                         [](const ::testing::TestParamInfo<Server>& server) { return server.param.name; });

TEST_P(NativeOutputTest, OpensOnTheDefaultSinkWithTheServersFigures) {
    ASSERT_TRUE(open());
    EXPECT_EQ(engine_.audio.currentProviderId.load(), GetParam().provider);
    CantrelleOutputInfo figures = info();
    EXPECT_EQ(figures.provider, static_cast<uint32_t>(GetParam().provider));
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
    EXPECT_TRUE(
        logged(std::string("Exclusive mode is not available through ") + GetParam().name + ": open in shared mode"));
}

TEST_P(NativeOutputTest, DevicesAreTheServersSinks) {
    static std::vector<std::string> listed;
    listed.clear();
    enumAudioDevices(engine_, [](int32_t provider, const char* id, const char* name) {
        listed.push_back(std::to_string(provider) + " " + id + " " + name);
    });
    const std::string number = std::to_string(GetParam().provider);
    EXPECT_THAT(listed,
                ::testing::Contains(::testing::StartsWith(number + " " + rigVariable("CANTRELLE_CLOCKED_SINK") + " ")));

    ProviderInitArgs byId;
    const std::string sink = rigVariable("CANTRELLE_CLOCKED_SINK");
    byId.deviceId = sink.c_str();
    EXPECT_TRUE(initAudio(engine_, 0, byId));
    freeAudio(engine_);
    byId.deviceId = "no-such-sink";
    EXPECT_FALSE(initAudio(engine_, 0, byId));
    EXPECT_TRUE(logged("audio_wasapi@19d5a091:874 failed with HRESULT 0x80070490"));  // not found
}

// Where, between frames `from` and `to`, the ramp recorded on the right
// channel (rising one step a frame in what the sink played) jumps or holds:
// frames lost or replaced by silence on the way to the recording. On these
// VMs a loaded machine does that several times a second to pw-play's
// stream as much as to ours (a quantum of silence in place of a quantum of
// the stream); a quiet one seldom. Looked at away from the ramp's ends,
// where a converting server's filter rings. -1 for none.
int64_t firstBreakInRamp(const std::vector<float>& ramp, float step, int64_t from, int64_t to) {
    const auto top = std::max_element(ramp.begin(), ramp.end());
    if (top == ramp.end()) return -1;
    to = std::min<int64_t>(to, (top - ramp.begin()) - 256);
    from = std::max<int64_t>(from, 0);
    while (from < to && ramp[from] < 256 * step) ++from;
    for (int64_t i = from; i < to; ++i) {
        if (std::fabs(ramp[i + 1] - ramp[i] - step) > 8 * step) return i;
    }
    return -1;
}

// How many steps the ramp had risen where `frame` was played, or nothing
// where the ramp breaks within a few frames of it.
std::optional<double> rampStepsAt(const std::vector<float>& ramp, float step, int64_t frame) {
    constexpr int64_t kAround = 8;
    if (frame < kAround || frame + kAround >= static_cast<int64_t>(ramp.size())) return std::nullopt;
    for (int64_t i = frame - kAround; i < frame + kAround; ++i) {
        if (std::fabs(ramp[i + 1] - ramp[i] - step) > 8 * step) return std::nullopt;
    }
    return static_cast<double>(ramp[frame]) / step;
}

// Two sounds scheduled 0.25 s apart start 12000 frames apart in what the
// sink played, at the sink's rate, and within a frame of it when the server
// converts from 44100 Hz. A ramp, scheduled 0.25 s before the first, plays
// on the other channel: under each click it stands 12000 and 24000 steps
// up whatever was lost elsewhere, and it shows whether the recording
// between the clicks is whole, where the distance in the sink's frames is
// the engine's to keep. A loaded machine loses quanta on the way (the
// server or the recorder, for pw-play's stream as for ours), so the two are
// played again until a recording is whole; where none is, the ramp alone
// judges them.
TEST_P(NativeOutputTest, ScheduledSoundsStartTheirDistanceApartInWhatTheSinkPlayed) {
    constexpr float kStep = 1.0f / (1 << 21);  // exact in float over the ramp's 43200 frames
    std::vector<float> rampSamples(2 * 43200, 0.0f);
    for (size_t frame = 0; frame < rampSamples.size() / 2; ++frame) {
        rampSamples[2 * frame + 1] = static_cast<float>(frame) * kStep;
    }
    for (const uint32_t rate : {48000u, 44100u}) {
        SCOPED_TRACE(rate);
        // Converted (48000 to 44100 in the engine, back in the server) the
        // clicks land within a frame of theirs, and the ramp is scaled by the
        // server's filter (its gain at 0 Hz: 1.000117 with PulseAudio's).
        const bool converted = rate != 48000;
        const double frameTolerance = converted ? 1.0 : 0.0;
        const auto rampTolerance = [converted](double steps) { return converted ? 1.0 + steps * 2e-4 : 0.0; };
        constexpr int kAttempts = 6;
        bool judgedOnTheRamp = false;
        for (int attempt = 1; attempt <= kAttempts; ++attempt) {
            SinkRecorder recorder;
            ASSERT_TRUE(recorder.recording());
            ASSERT_TRUE(recorder.waitUntilRecording());
            ASSERT_TRUE(open(rate));
            const int32_t first = loadClick();
            const int32_t second = loadClick();
            const int32_t ramp = loadFloat(engine_, rampSamples.data(), static_cast<uint32_t>(rampSamples.size()), 2,
                                           48000, 0, 1.0f, 0.0f, false, "ramp");
            ASSERT_GE(first, 0);
            ASSERT_GE(second, 0);
            ASSERT_GE(ramp, 0);
            startClockFrom(engine_, 0.0);
            scheduleClock(engine_, static_cast<uint32_t>(ramp), 0.05, INFINITY);
            scheduleClock(engine_, static_cast<uint32_t>(first), 0.3, INFINITY);
            scheduleClock(engine_, static_cast<uint32_t>(second), 0.55, INFINITY);
            std::this_thread::sleep_for(1000ms);
            freeAudio(engine_);
            recorder.stop();
            unloadSound(engine_, static_cast<uint32_t>(first));
            unloadSound(engine_, static_cast<uint32_t>(second));
            unloadSound(engine_, static_cast<uint32_t>(ramp));

            const std::vector<float> right = recorder.channel(1);
            // At the least from click to click.
            ASSERT_GT(std::count_if(right.begin(), right.end(), [](float v) { return v > 0.0f; }), 12000)
                << "the ramp did not play";
            const std::vector<int64_t> peaks = clickPeaks(recorder.channel(0), 0.2f);
            std::optional<double> firstOnRamp;
            std::optional<double> secondOnRamp;
            if (peaks.size() == 2) {
                firstOnRamp = rampStepsAt(right, kStep, peaks[0]);
                secondOnRamp = rampStepsAt(right, kStep, peaks[1]);
            }
            if (!firstOnRamp || !secondOnRamp) {
                // A click lost, or a break where it played.
                if (attempt < kAttempts) {
                    std::printf("attempt %d at %u Hz: clicks at %s, not both on a whole ramp; playing again\n", attempt,
                                rate, ::testing::PrintToString(peaks).c_str());
                    continue;
                }
                FAIL() << "in each of " << kAttempts << " recordings a click was lost; the last " << right.size()
                       << " frames long, clicks at " << ::testing::PrintToString(peaks);
            }
            if (!judgedOnTheRamp) {
                EXPECT_NEAR(*firstOnRamp, 12000.0, rampTolerance(12000.0));
                EXPECT_NEAR(*secondOnRamp, 24000.0, rampTolerance(24000.0));
                judgedOnTheRamp = true;
            }
            const int64_t broken = firstBreakInRamp(right, kStep, peaks[0] - 64, peaks[1] + 64);
            if (broken >= 0) {
                std::printf("attempt %d at %u Hz: the recording breaks at frame %lld%s\n", attempt, rate,
                            static_cast<long long>(broken),
                            attempt < kAttempts ? "; playing again" : "; the clicks judged on the ramp alone");
                continue;
            }
            EXPECT_NEAR(static_cast<double>(peaks[1] - peaks[0]), 12000.0, frameTolerance);
            break;
        }
    }
}

// The heard clock follows the server's: it rises at the output rate, never
// runs ahead of what was mixed, and stays behind the engine clock by what is
// written but not yet heard. That last is a median: a server whose reports
// come late on a loaded machine leaves the clock behind for a moment, a
// wrong offset shows in every reading.
TEST_P(NativeOutputTest, TheHeardClockFollowsTheServersClock) {
    ASSERT_TRUE(open());
    startClockFrom(engine_, 0.0);
    std::this_thread::sleep_for(300ms);
    const int64_t startTicks = platform::counterNow();
    const double startHeard = heardClockAt(engine_, startTicks);
    double lastHeard = startHeard;
    std::vector<double> lags;
    for (int step = 0; step < 100; ++step) {
        std::this_thread::sleep_for(10ms);
        // The engine clock at `now` lies between these two reads; a loaded
        // machine may hold this thread up between any two of the calls.
        const double mixedBefore = getClock(engine_);
        const int64_t now = platform::counterNow();
        const double heard = heardClockAt(engine_, now);
        const double mixedAfter = getClock(engine_);
        EXPECT_GE(heard, lastHeard) << "the heard clock ran back";
        EXPECT_LE(heard, mixedAfter + 0.001) << "heard before it was mixed";
        lags.push_back(mixedBefore - heard);
        lastHeard = heard;
    }
    const double elapsed =
        static_cast<double>(platform::counterNow() - startTicks) / static_cast<double>(platform::counterFrequency());
    EXPECT_NEAR((lastHeard - startHeard) / elapsed, 1.0, 0.05);

    const double fillMs = info().fillTargetFrames / 48.0;
    std::vector<double> sorted = lags;
    std::sort(sorted.begin(), sorted.end());
    const double medianMs = sorted[sorted.size() / 2] * 1000.0;
    const double maxMs = sorted.back() * 1000.0;
    std::printf("heard behind the engine clock by %.1f ms (median), %.1f ms at most; fill %.1f ms\n", medianMs, maxMs,
                fillMs);
    EXPECT_LE(medianMs, fillMs + 12.0) << "heard later than the buffer explains";
    if (maxMs > fillMs + 12.0) {
        std::printf("the lag at each 10 ms step:");
        for (double lag : lags) std::printf(" %.1f", lag * 1000.0);
        std::printf("\n");
    }
}

// In the steady state the audio thread, our layer over the server included,
// neither allocates, locks nor logs (libpulse's own calls are its library's
// and not seen here).
TEST_P(NativeOutputTest, TheAudioThreadNeitherAllocatesNorLocksWhilePlaying) {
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
TEST_P(NativeOutputTest, ADefaultSinkChangeOrALostSinkAsksForAReopen) {
    const std::string rig = rigVariable("CANTRELLE_CLOCKED_SINK");
    const int other = loadSink("cantrelle_other");
    ASSERT_GE(other, 0);
    ASSERT_TRUE(open());
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(audioNeedsReinit(engine_));
    ASSERT_EQ(pactl("set-default-sink cantrelle_other"), 0);
    EXPECT_TRUE(eventually([&] { return audioNeedsReinit(engine_); })) << ::testing::PrintToString(log_.lines());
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
TEST_P(NativeOutputTest, AServerThatGoesAwayAsksForAReopenThatWorksWhenItIsBack) {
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
    const std::string server = rigVariable("CANTRELLE_CLOCKED_SERVER");
    ASSERT_EQ(std::system((rig + " --server " + server + " start '" + dir + "' > /dev/null").c_str()), 0);
    ASSERT_TRUE(open());
    EXPECT_FALSE(audioNeedsReinit(engine_));
    startClockFrom(engine_, 0.0);
    EXPECT_TRUE(eventually([&] { return heardClockAt(engine_, platform::counterNow()) > 0.1; }));
}

}  // namespace
}  // namespace cl::test
