#pragma once
// One playback stream on a PulseAudio server. Frames are counted in the
// stream's own index: the server drops what arrives after its read position
// passed it, so a frame written as the n-th always plays (or would have
// played) as the n-th, and "played" minus "written" stays a true padding
// after a break.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/pulse_connection.h"

namespace cl::platform::posix {

class PulseStream final : public ServerStream {
public:
    // Opens a float stream of `channels` at `rate` on `sink`, corked, asking
    // the server to keep `frames` from the write to the speaker. kOk, else
    // kDeviceInvalidated (the server or the sink went away) or kFail.
    static int32_t open(std::shared_ptr<PulseConnection> connection, const std::string& sink, uint32_t rate,
                        uint16_t channels, uint32_t frames, std::shared_ptr<PulseStream>* stream);
    ~PulseStream() override;
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // False once the server, the sink or the stream went away, or the
    // server moved the stream to another sink: the output must reopen.
    bool healthy() const override;
    void pump() override { connection_->pump(); }

    // Time heard so far (in the stream's microseconds): the server's newest
    // timing report carried on to now; false before the server sent one.
    // Asks for the next report. Thread that pumps only.
    bool playedUsec(uint64_t* usec) override;
    uint64_t written() const override { return written_; }

    uint8_t* buffer() override { return buffer_.data(); }
    uint32_t capacityFrames() const override { return capacityFrames_; }
    uint32_t frameBytes() const override { return frameBytes_; }
    uint32_t rate() const override { return rate_; }
    uint32_t quantumFrames() const override { return quantumFrames_; }
    int32_t write(uint32_t frames) override;
    int32_t start() override;

private:
    PulseStream(std::shared_ptr<PulseConnection> connection, uint32_t rate, uint32_t frameBytes);

    std::shared_ptr<PulseConnection> connection_;
    const PulseLibrary& pa_;
    pa_stream* stream_ = nullptr;
    uint32_t rate_;
    uint32_t frameBytes_;
    uint32_t capacityFrames_ = 0;
    uint32_t quantumFrames_ = 0;
    std::vector<uint8_t> buffer_;  // allocated at open: nothing is allocated per write
    uint64_t written_ = 0;
    bool moved_ = false;  // set by the server's callback, on the thread that pumps
    bool started_ = false;
    pa_operation* pending_ = nullptr;  // the timing report asked for and not yet read
    int64_t lastRequestUsec_ = 0;      // CLOCK_MONOTONIC
    int64_t newestPlayed_ = 0;         // usec

    void requestReport();
};

}  // namespace cl::platform::posix
