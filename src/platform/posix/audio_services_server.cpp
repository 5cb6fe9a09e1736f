// The output's platform layer over a sound server: sinks stand for
// endpoints, a playback stream for the audio client. Only shared float
// streams exist; the server converts rate and layout to its sink's.
#include <cstring>

#include "platform/counter.h"
#include "platform/posix/server_devices.h"
#include "platform/posix/wide_text.h"

namespace cl::platform {
namespace {

using posix::ServerConnection;
using posix::ServerStream;
using posix::SinkFacts;

// Channel masks an extensible record must carry: front left plus front right for stereo, the
// single value here for mono.
constexpr uint32_t kFrontLeftRight = 3;
constexpr uint32_t kMono = 4;
constexpr int64_t kUnitsPerMs = 10000;  // REFERENCE_TIME units
// With no request, the stream keeps 30 ms from the write to the speaker:
// what held without breaks beside two busy loops on two cores.
constexpr int64_t kDefaultLatency = 30 * kUnitsPerMs;
// Reported as the minimum period by GetDevicePeriod, in the same 100-ns units: 20000.
constexpr int64_t kShortestLatency = 2 * kUnitsPerMs;
constexpr uint32_t kHighestRate = 384000;  // the server's own limit

// A float stream, stereo or mono, in either form of the format record.
bool isServedFormat(const WaveFormat& format) {
    // A zero rate is refused here, so Initialize's frame count always has a nonzero rate behind
    // it; 48000 passes, 400000 does not.
    if (format.samplesPerSec == 0 || format.samplesPerSec > kHighestRate) return false;
    if (format.channels != 1 && format.channels != 2) return false;
    if (format.bitsPerSample != 32) return false;
    if (format.formatTag == kWaveFormatIeeeFloat) return true;
    // The mask, valid bits and subformat are read only when the record says it carries its 22
    // extension bytes; a plain float tag returned above needs none of them.
    if (format.formatTag != kWaveFormatExtensible || format.cbSize < 22) return false;
    // The mask must match the channel count exactly: a stereo record with the mono mask is
    // refused.
    const uint32_t mask = format.channels == 1 ? kMono : kFrontLeftRight;
    return format.subFormat == kSubtypeIeeeFloat && format.validBitsPerSample == 32 && format.channelMask == mask;
}

// Hands the caller the stream's single buffer: GetBuffer returns its start for any count up to
// capacity, the caller fills it, and ReleaseBuffer passes that many frames to the stream.
class ServerRenderClient final : public AudioRenderClient {
public:
    explicit ServerRenderClient(std::shared_ptr<ServerStream> stream) : stream_(std::move(stream)) {}
    int32_t GetBuffer(uint32_t frames, uint8_t** data) override {
        if (frames > stream_->capacityFrames()) return kBufferTooLarge;
        *data = stream_->buffer();
        return kOk;
    }
    int32_t ReleaseBuffer(uint32_t frames, uint32_t flags) override {
        if (frames > stream_->capacityFrames()) return kBufferTooLarge;
        // A silent release zeroes the frames before they are written, so whatever the caller left
        // there is not heard; 480 frames of 8-byte stereo float clears 3840 bytes.
        if ((flags & kBufferFlagsSilent) != 0) {
            std::memset(stream_->buffer(), 0, static_cast<size_t>(frames) * stream_->frameBytes());
        }
        // The stream's own result is the call's result.
        return stream_->write(frames);
    }

private:
    std::shared_ptr<ServerStream> stream_;
};

// The server's clock in microseconds of the stream: where the speaker is at
// the moment of the call, which is the moment the position is stamped with.
// It reads what the stream last took in: the audio thread pumps it once a
// wake, in GetCurrentPadding.
class ServerClock final : public AudioClock {
public:
    explicit ServerClock(std::shared_ptr<ServerStream> stream) : stream_(std::move(stream)) {}
    int32_t GetFrequency(uint64_t* frequency) override {
        *frequency = 1000000;
        return kOk;
    }
    int32_t GetPosition(uint64_t* position, uint64_t* qpcPosition) override {
        // Checked first, so a lost sink reads as an invalidated device rather than a plain
        // failure.
        if (!stream_->healthy()) return kDeviceInvalidated;
        uint64_t usec = 0;
        if (!stream_->playedUsec(&usec)) return kFail;
        const int64_t now = counterNow();  // CLOCK_MONOTONIC
        *position = usec;
        *qpcPosition = static_cast<uint64_t>(static_cast<unsigned __int128>(now) * 10000000u /
                                             static_cast<uint64_t>(counterFrequency()));
        return kOk;
    }

private:
    std::shared_ptr<ServerStream> stream_;
};

// Initialize opens the one stream; every call that needs it returns kNotInitialized until then,
// and the render client and clock it hands out share that stream.
class ServerAudioClient final : public AudioClient {
public:
    ServerAudioClient(std::shared_ptr<ServerConnection> connection, SinkFacts sink)
        : connection_(std::move(connection)), sink_(std::move(sink)) {}

    // The sink's rate, but always stereo float whatever the sink's own channel count: blockAlign
    // is 2 channels by 4 bytes, and at 48000 the byte rate is 384000.
    int32_t GetMixFormat(std::vector<uint8_t>* format) override {
        WaveFormat mix{};
        mix.formatTag = kWaveFormatExtensible;
        mix.channels = 2;
        mix.samplesPerSec = sink_.rate;
        mix.bitsPerSample = 32;
        mix.validBitsPerSample = 32;
        mix.blockAlign = 8;
        mix.avgBytesPerSec = 8 * sink_.rate;
        mix.cbSize = 22;
        mix.channelMask = kFrontLeftRight;
        mix.subFormat = kSubtypeIeeeFloat;
        // The record is copied byte for byte, sizeof mix in all.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&mix);
        format->assign(bytes, bytes + sizeof mix);
        return kOk;
    }
    int32_t IsFormatSupported(bool exclusive, const WaveFormat& format) override {
        if (exclusive) return kExclusiveNotAllowed;
        return isServedFormat(format) ? kOk : kUnsupportedFormat;
    }
    int32_t GetDevicePeriod(int64_t* defaultPeriod, int64_t* minimumPeriod) override {
        *defaultPeriod = kDefaultLatency;
        *minimumPeriod = kShortestLatency;
        return kOk;
    }
    int32_t Initialize(bool exclusive, int64_t bufferDuration, const WaveFormat& format) override {
        if (exclusive) return kExclusiveNotAllowed;
        // A second Initialize on the same client is refused; the stream it has is kept.
        if (stream_) return hresult(0x88890002);  // AUDCLNT_E_ALREADY_INITIALIZED
        if (!isServedFormat(format) || bufferDuration <= 0) return kUnsupportedFormat;
        // Duration in 100-ns units times the rate over 10^7: 300000 at 48000 gives 1440 frames, 30
        // ms.
        const uint64_t frames = static_cast<uint64_t>(bufferDuration) * format.samplesPerSec / 10000000u;
        if (frames == 0 || frames > kHighestRate * 10u) return kUnsupportedFormat;  // 1 frame to 10 s
        // The upper bound above keeps the frame count within a uint32; openStream sets stream_ and
        // its result is returned as it stands.
        return connection_->openStream(sink_.name, format.samplesPerSec, format.channels, static_cast<uint32_t>(frames),
                                       &stream_);
    }
    // What the output fills to is what it asked: its padding counts every
    // frame not yet heard, the sink's own share included.
    int32_t GetBufferSize(uint32_t* frames) override {
        if (!stream_) return kNotInitialized;
        *frames = stream_->capacityFrames();
        return kOk;
    }
    int32_t GetService(std::unique_ptr<AudioRenderClient>* renderClient) override {
        if (!stream_) return kNotInitialized;
        *renderClient = std::make_unique<ServerRenderClient>(stream_);
        return kOk;
    }
    int32_t GetService(std::unique_ptr<AudioClock>* clock) override {
        if (!stream_) return kNotInitialized;
        *clock = std::make_unique<ServerClock>(stream_);
        return kOk;
    }
    // Nothing lies beyond the buffer: the sink's latency is inside it.
    int32_t GetStreamLatency(int64_t* latency) override {
        if (!stream_) return kNotInitialized;
        *latency = 0;
        return kOk;
    }
    // Starting before Initialize reports kNotInitialized.
    int32_t Start() override { return stream_ ? stream_->start() : kNotInitialized; }
    int32_t GetCurrentPadding(uint32_t* frames) override {
        if (!stream_) return kNotInitialized;
        // The once-a-wake pump the clock relies on; health and counts are read after it so they
        // reflect what the stream took in just now.
        stream_->pump();
        if (!stream_->healthy()) return kDeviceInvalidated;
        // The output counts a wake that finds nothing left as an underrun,
        // and refills.
        if (stream_->ranDry()) {
            *frames = 0;
            return kOk;
        }
        // Padding is frames written but not yet played: 1440 written and 1000 played leave 440; if
        // played runs ahead it is 0, and it is clamped to a uint32.
        const uint64_t written = stream_->written();
        const uint64_t played = stream_->played();
        const uint64_t padding = written > played ? written - played : 0;
        *frames = padding > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(padding);
        return kOk;
    }
    // Only the classic client is ever activated, so its engine-period calls have nothing to
    // report.
    int32_t GetSharedModeEnginePeriod(const WaveFormat&, EnginePeriods*) override { return kNotImplemented; }
    int32_t GetCurrentSharedModeEnginePeriod(uint32_t*) override { return kNotImplemented; }
    int32_t InitializeSharedAudioStream(uint32_t, const WaveFormat&) override { return kNotImplemented; }
    int32_t GetServerQuantum(uint32_t* frames) override {
        if (!stream_) return kNotInitialized;
        *frames = stream_->quantumFrames();
        return kOk;
    }

private:
    static constexpr int32_t kNotInitialized = hresult(0x88890001);  // AUDCLNT_E_NOT_INITIALIZED

    std::shared_ptr<ServerConnection> connection_;
    SinkFacts sink_;
    std::shared_ptr<ServerStream> stream_;
};

class ServerPropertyStore final : public PropertyStore {
public:
    explicit ServerPropertyStore(std::string description) : description_(std::move(description)) {}
    int32_t GetFriendlyName(std::wstring* name) override {
        // A name that does not convert fails the call instead of returning a partial one.
        return posix::utf8ToWide(description_.c_str(), name) == 0 ? kOk : kFail;
    }
    // Exclusive mode's device format: a server has none to offer.
    int32_t GetDeviceFormat(std::vector<uint8_t>* blob) override {
        blob->clear();
        return kOk;
    }

private:
    std::string description_;
};

class HeldVolume final : public EndpointVolume {};

class ServerDevice final : public AudioDevice {
public:
    ServerDevice(std::shared_ptr<ServerConnection> connection, SinkFacts sink)
        : connection_(std::move(connection)), sink_(std::move(sink)) {}
    // The id is the sink's name in wide form; GetDevice converts it back and looks the sink up by
    // that name.
    int32_t GetId(std::wstring* id) override { return posix::utf8ToWide(sink_.name.c_str(), id) == 0 ? kOk : kFail; }
    int32_t OpenPropertyStore(std::unique_ptr<PropertyStore>* store) override {
        *store = std::make_unique<ServerPropertyStore>(sink_.description);
        return kOk;
    }
    int32_t ActivateEndpointVolume(std::unique_ptr<EndpointVolume>* volume) override {
        *volume = std::make_unique<HeldVolume>();
        return kOk;
    }
    // Only the classic client: a server has no engine periods to choose.
    int32_t ActivateAudioClient(bool client3, std::unique_ptr<AudioClient>* client) override {
        if (client3) return kNoInterface;
        *client = std::make_unique<ServerAudioClient>(connection_, sink_);
        return kOk;
    }

private:
    std::shared_ptr<ServerConnection> connection_;
    SinkFacts sink_;
};

class ServerDeviceCollection final : public DeviceCollection {
public:
    ServerDeviceCollection(std::shared_ptr<ServerConnection> connection, std::vector<SinkFacts> sinks)
        : connection_(std::move(connection)), sinks_(std::move(sinks)) {}
    int32_t GetCount(uint32_t* count) override {
        *count = static_cast<uint32_t>(sinks_.size());
        return kOk;
    }
    int32_t Item(uint32_t index, std::unique_ptr<AudioDevice>* device) override {
        if (index >= sinks_.size()) return hresult(0x80070057);  // E_INVALIDARG
        *device = std::make_unique<ServerDevice>(connection_, sinks_[index]);
        return kOk;
    }

private:
    std::shared_ptr<ServerConnection> connection_;
    std::vector<SinkFacts> sinks_;
};

// The default sink's changes arrive on the connection's terms (see
// watchDefaultSink).
class ServerDeviceEnumerator final : public DeviceEnumerator {
public:
    explicit ServerDeviceEnumerator(std::shared_ptr<ServerConnection> connection)
        : connection_(std::move(connection)) {}
    // Stops the connection from calling the callback that captures this object once it is gone.
    ~ServerDeviceEnumerator() override { UnregisterEndpointNotificationCallback(); }

    int32_t EnumAudioEndpoints(std::unique_ptr<DeviceCollection>* devices) override {
        std::vector<SinkFacts> sinks;
        if (!connection_->sinks(&sinks)) return lostOr(kFail);
        *devices = std::make_unique<ServerDeviceCollection>(connection_, std::move(sinks));
        return kOk;
    }
    int32_t GetDevice(const std::wstring& id, std::unique_ptr<AudioDevice>* device) override {
        std::string name;
        if (posix::wideToUtf8(id.c_str(), &name) != 0) return kNotFound;
        return deviceNamed(name, device);
    }
    int32_t GetDefaultAudioEndpoint(std::unique_ptr<AudioDevice>* device) override {
        std::string name;
        if (!connection_->defaultSinkName(&name)) return lostOr(kFail);
        // No default sink is reported as not found rather than as a failure.
        if (name.empty()) return kNotFound;
        return deviceNamed(name, device);
    }
    int32_t RegisterEndpointNotificationCallback(DeviceChangeListener* listener) override {
        // The current default is read first, so defaultSinkIs reports only a change from it.
        if (!connection_->defaultSinkName(&defaultSink_)) return lostOr(kFail);
        // Set before watching begins so a callback that comes at once finds the listener.
        listener_ = listener;
        if (!connection_->watchDefaultSink([this](const std::string& now) { defaultSinkIs(now); })) {
            listener_ = nullptr;
            return lostOr(kFail);
        }
        return kOk;
    }
    int32_t UnregisterEndpointNotificationCallback() override {
        // Unregistering with nothing registered is harmless; the destructor relies on that.
        if (listener_ == nullptr) return kOk;
        connection_->stopWatchingDefaultSink();
        listener_ = nullptr;
        return kOk;
    }

private:
    // A failed call on a dead connection reports the service as not running; on a live one, the
    // given result.
    int32_t lostOr(int32_t result) const { return connection_->alive() ? result : kServiceNotRunning; }

    int32_t deviceNamed(const std::string& name, std::unique_ptr<AudioDevice>* device) {
        SinkFacts sink;
        bool found = false;
        // Three outcomes: the query failed, the sink is absent, or its facts are in sink.
        if (!connection_->sink(name, &sink, &found)) return lostOr(kFail);
        if (!found) return kNotFound;
        *device = std::make_unique<ServerDevice>(connection_, std::move(sink));
        return kOk;
    }

    void defaultSinkIs(const std::string& now) {
        // A report naming the default already known is dropped, so the listener hears each change
        // once.
        if (listener_ == nullptr || now == defaultSink_) return;
        defaultSink_ = now;
        std::wstring id;
        // An empty name, or one that does not convert, reaches the listener as a null id: no
        // default device.
        const bool named = !now.empty() && posix::utf8ToWide(now.c_str(), &id) == 0;
        // Changes are always reported for render flow and the console role.
        listener_->onDefaultDeviceChanged(kFlowRender, kRoleConsole, named ? id.c_str() : nullptr);
    }

    std::shared_ptr<ServerConnection> connection_;
    DeviceChangeListener* listener_ = nullptr;
    std::string defaultSink_;
};

}  // namespace

std::unique_ptr<DeviceEnumerator> serverDeviceEnumerator(std::shared_ptr<posix::ServerConnection> connection) {
    return std::make_unique<ServerDeviceEnumerator>(std::move(connection));
}

}  // namespace cl::platform
