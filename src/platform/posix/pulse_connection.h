#pragma once
// One connection to a PulseAudio server (PipeWire's pulse server answers it
// too): a mainloop that runs only when its owner turns it, so no thread of
// libpulse's exists and nothing waits on a lock of its. One thread at a time
// uses a connection: the opening thread, then the audio thread it hands the
// output to (thread creation orders the two), then the closing thread after
// the join.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/pulse_library.h"

namespace cl::platform::posix {

struct SinkFacts {
    std::string name;         // the server's id for it
    std::string description;  // what a player reads
    uint32_t rate = 0;
    uint8_t channels = 0;
};

class PulseConnection {
public:
    // kOk, or kServiceNotRunning when no server answers in time.
    static int32_t open(std::shared_ptr<PulseConnection>* connection);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    const PulseLibrary& pa() const { return pa_; }
    pa_context* context() const { return context_; }
    bool alive() const;
    // Dispatches what has arrived, never blocking.
    void pump();
    // Turns the loop until `done` holds, the server goes away or timeoutMs
    // pass; returns done().
    bool waitFor(const std::function<bool()>& done, uint32_t timeoutMs = kTimeoutMs);

    // Queries answered before they return; false when the server did not.
    bool sinks(std::vector<SinkFacts>* sinks);
    bool sink(const std::string& name, SinkFacts* sink, bool* found);
    bool defaultSinkName(std::string* name);

    static constexpr uint32_t kTimeoutMs = 5000;

private:
    explicit PulseConnection(const PulseLibrary& pa);
    bool finish(pa_operation* operation);
    void turn(int timeoutUs);

    const PulseLibrary& pa_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace cl::platform::posix
