#include "platform/posix/pipewire_stream.h"

#include <algorithm>
#include <cstdio>

#include <spa/param/audio/format-utils.h>

#include "platform/audio_results.h"
#include "platform/counter.h"
#include "platform/posix/audio_timing_posix.h"
#include "platform/posix/pipewire_quantum.h"

namespace cl::platform::posix {
namespace {

constexpr int64_t kNsecPerSec = 1000000000;

int64_t framesToNsec(int64_t frames, uint32_t rate) {
    return static_cast<int64_t>(static_cast<__int128>(frames) * kNsecPerSec / rate);
}

}  // namespace

PipeWireStream::PipeWireStream(std::shared_ptr<PipeWireConnection> connection, uint32_t rate, uint32_t frameBytes,
                               uint32_t frames)
    : connection_(std::move(connection)),
      pw_(connection_->pw()),
      rate_(rate),
      frameBytes_(frameBytes),
      frames_(frames),
      ring_(2 * frames, frameBytes),
      staging_(static_cast<size_t>(frames) * frameBytes, 0) {}

int32_t PipeWireStream::open(std::shared_ptr<PipeWireConnection> connection, const std::string& sink, uint32_t rate,
                             uint16_t channels, uint32_t frames, std::shared_ptr<PipeWireStream>* stream) {
    const PipeWireLibrary& pw = connection->pw();
    std::shared_ptr<PipeWireStream> made(
        new PipeWireStream(connection, rate, channels * static_cast<uint32_t>(sizeof(float)), frames));
    made->askedQuantum_ = firstQuantumToAsk(frames);
    char latency[32];
    std::snprintf(latency, sizeof latency, "%u/%u", made->askedQuantum_, rate);
    {
        PipeWireConnection::Hold hold(*connection);
        if (!connection->alive()) return kDeviceInvalidated;
        made->sinkLost_ = connection->flagForLossOf(sink);
        // On the sink asked for and no other: a sink that goes away takes
        // the stream with it, and the game reopens, as on Windows.
        pw_properties* properties =
            pw.pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Playback", PW_KEY_MEDIA_ROLE,
                                 "Game", PW_KEY_TARGET_OBJECT, sink.c_str(), PW_KEY_NODE_DONT_RECONNECT, "true",
                                 PW_KEY_NODE_LATENCY, latency, static_cast<char*>(nullptr));
        made->stream_ = pw.pw_stream_new(connection->core(), "Cantrelle", properties);
        if (made->stream_ == nullptr) return kFail;
        static const pw_stream_events events = [] {
            pw_stream_events handlers{};
            handlers.version = PW_VERSION_STREAM_EVENTS;
            handlers.state_changed = [](void* data, pw_stream_state, pw_stream_state state, const char*) {
                auto* self = static_cast<PipeWireStream*>(data);
                if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED) {
                    self->failed_.store(true, std::memory_order_release);
                }
                self->connection_->wake();
            };
            handlers.process = &PipeWireStream::onProcess;
            return handlers;
        }();
        pw.pw_stream_add_listener(made->stream_, &made->listener_, &events, made.get());

        uint8_t podBytes[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(podBytes, sizeof podBytes);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = rate;
        info.channels = channels;
        if (channels == 1) {
            info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        } else {
            info.position[0] = SPA_AUDIO_CHANNEL_FL;
            info.position[1] = SPA_AUDIO_CHANNEL_FR;
        }
        const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // The frames cross on the data thread (RT_PROCESS): the ring is
        // lock-free, and the graph is served in its own cycle.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                                        PW_STREAM_FLAG_RT_PROCESS);
        if (pw.pw_stream_connect(made->stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1) < 0) {
            return connection->alive() ? kFail : kDeviceInvalidated;
        }
        pw_stream* raw = made->stream_;
        const PipeWireStream* self = made.get();
        connection->waitFor([&pw, raw, self] {
            return pw.pw_stream_get_state(raw, nullptr) == PW_STREAM_STATE_STREAMING ||
                   self->failed_.load(std::memory_order_acquire) || self->sinkLost_->load(std::memory_order_acquire);
        });
        if (pw.pw_stream_get_state(raw, nullptr) != PW_STREAM_STATE_STREAMING) {
            return made->healthy() ? kFail : kDeviceInvalidated;
        }
    }
    // The graph's first cycles with the stream say how much it takes at a
    // time; without them, the output reports what it asked for.
    for (int wait = 0; wait < 100 && made->quantum_.load(std::memory_order_acquire) == 0; ++wait) sleepMs(2);
    const uint32_t settled = settledQuantumToAsk(frames, made->quantum_.load(std::memory_order_acquire),
                                                 made->sinkDelay_.load(std::memory_order_acquire), rate);
    if (settled > made->askedQuantum_) made->askForQuantum(settled);
    *stream = std::move(made);
    return kOk;
}

void PipeWireStream::askForQuantum(uint32_t frames) {
    const uint32_t before = quantum_.load(std::memory_order_acquire);
    char latency[32];
    std::snprintf(latency, sizeof latency, "%u/%u", frames, rate_);
    const spa_dict_item items[] = {SPA_DICT_ITEM_INIT(PW_KEY_NODE_LATENCY, latency)};
    const spa_dict properties = SPA_DICT_INIT(items, 1);
    {
        PipeWireConnection::Hold hold(*connection_);
        if (!connection_->alive() || pw_.pw_stream_update_properties(stream_, &properties) < 0) return;
    }
    askedQuantum_ = frames;
    // The graph takes the new quantum within a few cycles, unless another
    // of its clients asks for less.
    for (int wait = 0; wait < 50 && quantum_.load(std::memory_order_acquire) == before; ++wait) sleepMs(2);
}

PipeWireStream::~PipeWireStream() {
    if (stream_ == nullptr) return;
    // Destroying the stream takes it out of the graph first: no cycle runs
    // onProcess on this object after it returns.
    PipeWireConnection::Hold hold(*connection_);
    spa_hook_remove(&listener_);
    pw_.pw_stream_destroy(stream_);
}

bool PipeWireStream::healthy() const {
    return !failed_.load(std::memory_order_acquire) && !sinkLost_->load(std::memory_order_acquire) &&
           connection_->alive();
}

uint32_t PipeWireStream::quantumFrames() const {
    const uint32_t quantum = quantum_.load(std::memory_order_acquire);
    return quantum != 0 ? quantum : askedQuantum_;
}

void PipeWireStream::onProcess(void* data) {
    auto* self = static_cast<PipeWireStream*>(data);
    const PipeWireLibrary& pw = self->pw_;
    const bool started = self->started_.load(std::memory_order_acquire);
    pw_buffer* buffer = nullptr;
    if (started) buffer = pw.pw_stream_dequeue_buffer(self->stream_);
    if (buffer != nullptr) {
        spa_data& block = buffer->buffer->datas[0];
        const uint32_t room = block.data != nullptr ? block.maxsize / self->frameBytes_ : 0;
        const uint32_t wanted = buffer->requested != 0 ? std::min<uint32_t>(buffer->requested, room) : room;
        const uint32_t got = self->ring_.read(static_cast<uint8_t*>(block.data), wanted);
        if (got < wanted) self->ranDry_.store(true, std::memory_order_relaxed);
        block.chunk->offset = 0;
        block.chunk->stride = static_cast<int32_t>(self->frameBytes_);
        block.chunk->size = got * self->frameBytes_;
        buffer->size = got;
        pw.pw_stream_queue_buffer(self->stream_, buffer);
        self->taken_ += got;
    }
    // Where the speaker is at this cycle's time: the frames the graph took
    // before it (all we queued less what is still queued), less what the
    // converter holds and the graph's delay to the speaker.
    pw_time time{};
    if (pw.pw_stream_get_time_n(self->stream_, &time, sizeof time) < 0 || time.now <= 0 || time.rate.denom == 0) {
        return;
    }
    // The graph's clock moves on by a quantum a cycle, in its own rate: what
    // the output reports as its period, measured before it starts (a break
    // later would skip cycles).
    if (!started && self->lastTicks_ != 0 && time.ticks > self->lastTicks_) {
        const auto quantum = static_cast<uint64_t>(static_cast<unsigned __int128>(time.ticks - self->lastTicks_) *
                                                   self->rate_ * time.rate.num / time.rate.denom);
        if (quantum != 0 && quantum <= UINT32_MAX) {
            self->quantum_.store(static_cast<uint32_t>(quantum), std::memory_order_release);
        }
    }
    self->lastTicks_ = time.ticks;
    const int64_t delayNsec =
        static_cast<int64_t>(static_cast<__int128>(time.delay) * time.rate.num * kNsecPerSec / time.rate.denom);
    // What lies between the graph and the speaker: the sink's delay and what
    // the converter holds. Measured before the stream starts, to choose the
    // quantum by.
    if (!started && delayNsec >= 0) {
        const uint64_t frames = static_cast<uint64_t>(delayNsec) * self->rate_ / kNsecPerSec + time.buffered;
        self->sinkDelay_.store(static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX)),
                               std::memory_order_release);
    }
    const int64_t taken = static_cast<int64_t>(self->taken_) - static_cast<int64_t>(time.queued);
    Position position;
    position.cycleNsec = time.now;
    position.takenNsec = framesToNsec(static_cast<int64_t>(self->taken_), self->rate_);
    position.heardNsec = framesToNsec(taken - static_cast<int64_t>(time.buffered), self->rate_) - delayNsec;
    self->position_.publish(position);
}

bool PipeWireStream::playedUsec(uint64_t* usec) {
    const Position position = position_.read();
    if (position.cycleNsec == 0) return false;
    // On at the speaker's pace since that cycle while it plays; not for
    // long: a graph that stopped cycling has stopped playing this stream.
    constexpr int64_t kLongestCarryNsec = 50000000;
    int64_t heard = position.heardNsec;
    if (started_.load(std::memory_order_relaxed)) {
        // The counter is CLOCK_MONOTONIC in nanoseconds here, the graph's clock too.
        heard += std::clamp<int64_t>(counterNow() - position.cycleNsec, 0, kLongestCarryNsec);
    }
    heard = std::min(heard, position.takenNsec);
    // Never back: a new delay (the graph's quantum changed) may put the
    // speaker behind where it was said to be.
    newestHeardUsec_ = std::max<int64_t>(newestHeardUsec_, heard / 1000);
    *usec = static_cast<uint64_t>(newestHeardUsec_);
    return true;
}

int32_t PipeWireStream::write(uint32_t frames) {
    if (!healthy()) return kDeviceInvalidated;
    if (frames > frames_) return kBufferTooLarge;
    const uint32_t put = ring_.write(staging_.data(), frames);
    written_ += put;
    // More than the room the padding left: a caller's fault, not a loss.
    return put == frames ? kOk : kBufferTooLarge;
}

int32_t PipeWireStream::start() {
    if (!healthy()) return kDeviceInvalidated;
    started_.store(true, std::memory_order_release);
    return kOk;
}

}  // namespace cl::platform::posix
