// Systems without WASAPI: sounds are converted between rates with libsoxr;
// devices are a sound server's (pipeWireAudioPlatform, pulseAudioPlatform),
// or none.
#include <soxr.h>

#include <cstring>

#include "platform/audio_results.h"
#include "platform/audio_services.h"
#include "platform/posix/audio_timing_posix.h"
#include "platform/posix/pipewire_connection.h"
#include "platform/posix/pulse_connection.h"
#include "platform/posix/server_devices.h"
#include "platform/posix/server_platforms.h"
#include "platform/posix/wide_text.h"

namespace cl::platform {
namespace {

// The whole sound in one call. soxr_oneshot compensates its filter's delay,
// so the output starts at the source's first frame, and flushes the tail;
// it yields exactly the source's whole frames times the rate ratio.
class SoxrTransform final : public SampleRateTransform {
public:
    // Only stereo at nonzero rates is accepted. Any other pair returns kFail and keeps the
    // previous rates.
    int32_t SetTypes(const WaveFormat& input, const WaveFormat& output) override {
        if (input.channels != 2 || output.channels != 2 || input.samplesPerSec == 0 || output.samplesPerSec == 0) {
            return kFail;
        }
        from_ = input.samplesPerSec;
        to_ = output.samplesPerSec;
        return kOk;
    }
    // Takes the whole sound as interleaved stereo 32-bit floats, dropping any trailing partial
    // frame. The converted result waits in output_ for ProcessOutput.
    int32_t ProcessInput(const uint8_t* bytes, size_t size) override {
        constexpr size_t kFrameBytes = 2 * sizeof(float);
        const size_t inFrames = size / kFrameBytes;
        // The length is computed in double and truncated. For example, 1000 frames from 48000 to
        // 44100 gives 918.75, so 918 frames.
        const size_t outFrames = static_cast<size_t>(static_cast<uint64_t>(inFrames) * to_ / from_);
        output_.assign(outFrames * 2, 0.0f);
        // Empty input, or a ratio that rounds the output to nothing, leaves output_ empty but
        // still succeeds.
        if (inFrames == 0 || outFrames == 0) return kOk;
        // Aligned copy: the caller's bytes need not be float-aligned.
        std::vector<float> input(inFrames * 2);
        std::memcpy(input.data(), bytes, inFrames * kFrameBytes);
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        size_t done = 0;
        // done receives the number of frames soxr produced. A non-null return is soxr's error text
        // and becomes kFail.
        if (soxr_oneshot(from_, to_, 2, input.data(), inFrames, nullptr, output_.data(), outFrames, &done, &io,
                         &quality, nullptr) != nullptr) {
            return kFail;
        }
        // Shrinking to the frames produced keeps unfilled zero frames out of the result.
        output_.resize(done * 2);
        return kOk;
    }
    // Hands out output_ on the first call only; each later call returns kTransformNeedMoreInput.
    // The pointer stays valid until output_ changes.
    int32_t ProcessOutput(const uint8_t** bytes, size_t* size) override {
        if (delivered_) return kTransformNeedMoreInput;
        delivered_ = true;
        *bytes = reinterpret_cast<const uint8_t*>(output_.data());
        *size = output_.size() * sizeof(float);
        return kOk;
    }

private:
    double from_ = 0;
    double to_ = 0;
    std::vector<float> output_;
    bool delivered_ = false;
};

class PosixAudioPlatform : public AudioPlatform {
public:
    // The base platform has no device output. systemAudioPlatform returns it, and its
    // createDeviceEnumerator reports kClassNotRegistered.
    bool hasAudioDevices() const override { return false; }
    const char* wineVersion() const override { return nullptr; }
    // A timerfd keeps time to the microsecond: periods of 1 ms and up.
    uint32_t timeGetDevCaps(uint32_t* periodMin, uint32_t* periodMax) override {
        *periodMin = 1;
        *periodMax = 1000000;
        return 0;
    }
    // Timer resolution needs no raising here, so both calls do nothing.
    void timeBeginPeriod(uint32_t) override {}
    void timeEndPeriod(uint32_t) override {}
    uint32_t createTimerEvent(std::unique_ptr<TimerEvent>* event) override { return posix::createTimerEvent(event); }
    uint32_t timeSetEvent(uint32_t delayMs, TimerEvent& event, uint32_t* timerId) override {
        return posix::setPeriodicTimer(delayMs, event, timerId);
    }
    void timeKillEvent(uint32_t timerId) override { posix::killTimer(timerId); }
    uint32_t createThread(std::function<void()> body, std::unique_ptr<AudioThread>* thread) override {
        return posix::createThread(std::move(body), thread);
    }
    uint32_t joinProAudioTask() override { return kNotSupported; }  // no MMCSS: real-time scheduling instead
    uint32_t raiseToTimeCritical() override { return posix::raiseToRealtime(); }
    void waitForTimer(TimerEvent& event, uint32_t timeoutMs) override { posix::waitForTimer(event, timeoutMs); }
    void sleep(uint32_t ms) override { posix::sleepMs(ms); }
    int32_t createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>*) override { return kClassNotRegistered; }
    int32_t createResampler(std::unique_ptr<SampleRateTransform>* transform) override {
        *transform = std::make_unique<SoxrTransform>();
        return kOk;
    }
    int32_t guidText(const Guid&, std::wstring*) override { return kNotImplemented; }
    uint32_t utf8ToWide(const char* text, std::wstring* wide) override { return posix::utf8ToWide(text, wide); }
    uint32_t wideToUtf8(const wchar_t* text, std::string* utf8) override { return posix::wideToUtf8(text, utf8); }

private:
    static constexpr uint32_t kNotSupported = 50;  // ERROR_NOT_SUPPORTED
};

class PulseAudioPlatform final : public PosixAudioPlatform {
public:
    // Devices exist only when the client library has loaded; otherwise unavailableReason supplies
    // the text that explains why.
    bool hasAudioDevices() const override { return posix::pulseLibrary() != nullptr; }
    const char* outputName() const override { return "PulseAudio"; }
    const char* unavailableReason() const override {
        return "PulseAudio output is not available: libpulse.so.0 could not be loaded (install the PulseAudio "
               "client library, package libpulse0)";
    }
    bool offersExclusiveMode() const override { return false; }
    int32_t createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator) override {
        // Each enumerator gets a newly opened server connection. On failure, the open's code is
        // returned and enumerator is not set.
        std::shared_ptr<posix::PulseConnection> connection;
        if (const int32_t result = posix::PulseConnection::open(&connection); failed(result)) return result;
        *enumerator = serverDeviceEnumerator(std::move(connection));
        return kOk;
    }
};

class PipeWireAudioPlatform final : public PosixAudioPlatform {
public:
    bool hasAudioDevices() const override { return posix::pipeWireLibrary() != nullptr; }
    const char* outputName() const override { return "PipeWire"; }
    const char* unavailableReason() const override {
        return "PipeWire output is not available: libpipewire-0.3.so.0 could not be loaded (install the PipeWire "
               "client library, package libpipewire-0.3-0)";
    }
    bool offersExclusiveMode() const override { return false; }
    int32_t createDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator) override {
        // Follows the same steps as PulseAudioPlatform, with a PipeWire connection.
        std::shared_ptr<posix::PipeWireConnection> connection;
        if (const int32_t result = posix::PipeWireConnection::open(&connection); failed(result)) return result;
        *enumerator = serverDeviceEnumerator(std::move(connection));
        return kOk;
    }
};

}  // namespace

// Each platform is a function-local static, built on the first call and shared by every later
// call.
AudioPlatform& systemAudioPlatform() {
    static PosixAudioPlatform platform;
    return platform;
}

AudioPlatform& pulseAudioPlatform() {
    static PulseAudioPlatform platform;
    return platform;
}

AudioPlatform& pipeWireAudioPlatform() {
    static PipeWireAudioPlatform platform;
    return platform;
}

// True only when the PipeWire client library loads and the daemon listens. The library is checked
// first, so the daemon is never probed without it.
bool pipeWireAnswers() { return posix::pipeWireLibrary() != nullptr && posix::pipeWireDaemonListens(); }

}  // namespace cl::platform
