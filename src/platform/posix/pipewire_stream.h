#pragma once
// One playback stream on a PipeWire daemon. The output writes into a ring of
// frames on the audio thread; PipeWire's data thread takes what the graph
// asks for from the ring at each cycle of the graph (a quantum), and then
// publishes where the speaker is: the frames taken less those still on
// their way (the converter's and the graph's delay), at the cycle's time.
// Neither thread waits for the other, and the audio thread never calls
// into PipeWire.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/frame_ring.h"
#include "platform/posix/pipewire_connection.h"
#include "platform/published.h"

namespace cl::platform::posix {

class PipeWireStream final : public ServerStream {
public:
    // With the connection's lock not held. `frames` is what the output keeps
    // from its write to the speaker; the graph is asked for the largest
    // quantum that leaves the ring a quantum or more when the graph comes for
    // it while one is on its way (pipewire_quantum.h). Each cycle must be
    // served within a quantum: smaller quanta break sooner under load (and
    // make the whole graph cycle more often).
    static int32_t open(std::shared_ptr<PipeWireConnection> connection, const std::string& sink, uint32_t rate,
                        uint16_t channels, uint32_t frames, std::shared_ptr<PipeWireStream>* stream);
    ~PipeWireStream() override;
    PipeWireStream(const PipeWireStream&) = delete;
    PipeWireStream& operator=(const PipeWireStream&) = delete;

    bool healthy() const override;
    void pump() override {}  // the data thread publishes as the graph runs
    bool playedUsec(uint64_t* usec) override;
    uint64_t written() const override { return written_; }
    bool ranDry() override { return ranDry_.exchange(false, std::memory_order_relaxed); }

    uint8_t* buffer() override { return staging_.data(); }
    uint32_t capacityFrames() const override { return frames_; }
    uint32_t frameBytes() const override { return frameBytes_; }
    uint32_t rate() const override { return rate_; }
    uint32_t quantumFrames() const override;
    int32_t write(uint32_t frames) override;
    int32_t start() override;

    // Where the speaker was at a cycle of the graph: in nanoseconds of the
    // stream (frames scaled by the rate), beside the frames taken by then.
    struct Position {
        int64_t cycleNsec = 0;  // CLOCK_MONOTONIC; 0 before the first cycle
        int64_t heardNsec = 0;  // may be below 0 while the first frames travel
        int64_t takenNsec = 0;  // nothing taken is heard before it is taken
    };

private:
    PipeWireStream(std::shared_ptr<PipeWireConnection> connection, uint32_t rate, uint32_t frameBytes, uint32_t frames);
    static void onProcess(void* data);  // the data thread, at each cycle
    // Before the stream starts: asks the graph for another quantum and waits
    // briefly for it to take it.
    void askForQuantum(uint32_t frames);

    std::shared_ptr<PipeWireConnection> connection_;
    const PipeWireLibrary& pw_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    const uint32_t rate_;
    const uint32_t frameBytes_;
    const uint32_t frames_;
    uint32_t askedQuantum_ = 0;
    // Room for twice the frames kept: a wake that finds the stream ran dry
    // refills the whole buffer, while frames written since may still wait.
    FrameRing ring_;
    std::vector<uint8_t> staging_;  // the render client's buffer, allocated at open
    uint64_t written_ = 0;          // audio thread
    uint64_t taken_ = 0;            // data thread
    uint64_t lastTicks_ = 0;        // data thread: the graph's clock at the last cycle
    int64_t newestHeardUsec_ = 0;   // audio thread
    std::atomic<bool> started_{false};
    std::atomic<bool> ranDry_{false};
    std::atomic<bool> failed_{false};  // the stream's state went to error or unconnected
    std::atomic<uint32_t> quantum_{0};
    std::atomic<uint32_t> sinkDelay_{0};  // frames between the graph and the speaker, before the start
    std::shared_ptr<std::atomic<bool>> sinkLost_;
    Published<Position> position_;
};

}  // namespace cl::platform::posix
