#include "platform/posix/pulse_stream.h"

#include <algorithm>

#include <time.h>

#include "platform/audio_results.h"
#include "platform/counter.h"

namespace cl::platform::posix {

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection, uint32_t rate, uint32_t frameBytes)
    : connection_(std::move(connection)), pa_(connection_->pa()), rate_(rate), frameBytes_(frameBytes) {}

int32_t PulseStream::open(std::shared_ptr<PulseConnection> connection, const std::string& sink, uint32_t rate,
                          uint16_t channels, uint32_t frames, std::shared_ptr<PulseStream>* stream) {
    const PulseLibrary& pa = connection->pa();
    const pa_sample_spec samples{PA_SAMPLE_FLOAT32LE, rate, static_cast<uint8_t>(channels)};
    pa_channel_map map{};
    map.channels = static_cast<uint8_t>(channels);
    if (channels == 1) {
        map.map[0] = PA_CHANNEL_POSITION_MONO;
    } else {
        map.map[0] = PA_CHANNEL_POSITION_FRONT_LEFT;
        map.map[1] = PA_CHANNEL_POSITION_FRONT_RIGHT;
    }
    std::shared_ptr<PulseStream> made(
        new PulseStream(connection, rate, channels * static_cast<uint32_t>(sizeof(float))));
    made->stream_ = pa.pa_stream_new(connection->context(), "Cantrelle", &samples, &map);
    if (made->stream_ == nullptr) return connection->alive() ? kFail : kDeviceInvalidated;
    pa.pa_stream_set_moved_callback(
        made->stream_, [](pa_stream*, void* user) { static_cast<PulseStream*>(user)->moved_ = true; }, made.get());

    // The server aims at `frames` from our write to the speaker (it sizes
    // the sink's own latency from it); it starts nothing before we uncork,
    // and with no prebuffering it never waits for data once playing.
    pa_buffer_attr attr{};
    attr.maxlength = UINT32_MAX;
    attr.tlength = frames * made->frameBytes_;
    attr.prebuf = 0;
    attr.minreq = UINT32_MAX;
    attr.fragsize = UINT32_MAX;
    // No interpolation of libpulse's: its smoother holds its estimate still
    // for up to 200 ms after the start whenever it ran ahead (seen on the
    // rig), which stalls the padding. The stream reads the server's reports
    // itself (playedUsec).
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY);
    if (pa.pa_stream_connect_playback(made->stream_, sink.c_str(), &attr, flags, nullptr, nullptr) < 0) {
        return connection->alive() ? kFail : kDeviceInvalidated;
    }
    pa_stream* raw = made->stream_;
    connection->waitFor([&pa, raw] {
        const pa_stream_state_t state = pa.pa_stream_get_state(raw);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa.pa_stream_get_state(raw) != PA_STREAM_READY) return kDeviceInvalidated;

    if (const pa_buffer_attr* granted = pa.pa_stream_get_buffer_attr(raw); granted != nullptr) {
        made->quantumFrames_ = granted->minreq / made->frameBytes_;
    }
    // The first timing report, so the clock reads from the first wake on.
    if (pa_operation* update = pa.pa_stream_update_timing_info(raw, nullptr, nullptr)) {
        connection->waitFor([&pa, update] { return pa.pa_operation_get_state(update) != PA_OPERATION_RUNNING; });
        pa.pa_operation_unref(update);
    }
    made->capacityFrames_ = frames;
    made->buffer_.assign(static_cast<size_t>(frames) * made->frameBytes_, 0);
    *stream = std::move(made);
    return kOk;
}

PulseStream::~PulseStream() {
    if (pending_ != nullptr) pa_.pa_operation_unref(pending_);
    if (stream_ == nullptr) return;
    pa_.pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_.pa_stream_disconnect(stream_);
    pa_.pa_stream_unref(stream_);
}

bool PulseStream::healthy() const {
    return !moved_ && connection_->alive() && pa_.pa_stream_get_state(stream_) == PA_STREAM_READY;
}

namespace {

int64_t realtimeUsec() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

}  // namespace

// One report in flight at a time, asked for every few milliseconds: the
// server answers within a fraction of a millisecond, so a wake reads a
// report at most that old, and libpulse allocates for each request (its
// operation and message), which an ask at every wake would do a thousand
// times a second on the audio thread.
void PulseStream::requestReport() {
    constexpr int64_t kReportEveryUsec = 8000;
    if (pending_ != nullptr) {
        if (pa_.pa_operation_get_state(pending_) == PA_OPERATION_RUNNING) return;
        pa_.pa_operation_unref(pending_);
        pending_ = nullptr;
    }
    const int64_t nowUsec = counterNow() / 1000;  // CLOCK_MONOTONIC nanoseconds here
    if (nowUsec - lastRequestUsec_ < kReportEveryUsec) return;
    lastRequestUsec_ = nowUsec;
    pending_ = pa_.pa_stream_update_timing_info(stream_, nullptr, nullptr);
}

bool PulseStream::playedUsec(uint64_t* usec) {
    requestReport();
    const pa_timing_info* report = pa_.pa_stream_get_timing_info(stream_);
    if (report == nullptr || report->read_index_corrupt) return false;
    // What the speaker played when the server wrote the report (the time
    // it is stamped with): the read position less what the sink still holds.
    const int64_t read = report->read_index < 0 ? 0 : report->read_index;
    int64_t played = static_cast<int64_t>(static_cast<unsigned __int128>(read) * 1000000u / (rate_ * frameBytes_));
    played -= static_cast<int64_t>(report->sink_usec);
    // Then on at the speaker's pace since, while it plays. The report is
    // stamped with the wall clock, which is all the server and we share.
    // Not for long: a server that stops answering has likely stopped
    // playing too, and an estimate carried on would have the output pile
    // frames into its queue.
    constexpr int64_t kLongestCarryUsec = 50000;
    if (report->playing != 0 && started_) {
        const int64_t stamped = static_cast<int64_t>(report->timestamp.tv_sec) * 1000000 + report->timestamp.tv_usec;
        played += std::clamp<int64_t>(realtimeUsec() - stamped, 0, kLongestCarryUsec);
    }
    // Never back: a server that rewinds its sink reports a read position
    // behind the one it reported before, though nothing played twice.
    newestPlayed_ = std::max<int64_t>(newestPlayed_, played);
    *usec = static_cast<uint64_t>(newestPlayed_);
    return true;
}

int32_t PulseStream::write(uint32_t frames) {
    if (!healthy()) return kDeviceInvalidated;
    if (frames > capacityFrames_) return kBufferTooLarge;
    if (frames == 0) return kOk;
    // libpulse copies the bytes into its own pool before this returns.
    if (pa_.pa_stream_write(stream_, buffer_.data(), static_cast<size_t>(frames) * frameBytes_, nullptr, 0,
                            PA_SEEK_RELATIVE) < 0) {
        return healthy() ? kFail : kDeviceInvalidated;
    }
    written_ += frames;
    return kOk;
}

int32_t PulseStream::start() {
    if (!healthy()) return kDeviceInvalidated;
    pa_operation* uncork = pa_.pa_stream_cork(stream_, 0, nullptr, nullptr);
    if (uncork == nullptr) return healthy() ? kFail : kDeviceInvalidated;
    pa_.pa_operation_unref(uncork);  // the request is on its way; its answer changes nothing here
    started_ = true;
    pump();
    return kOk;
}

}  // namespace cl::platform::posix
