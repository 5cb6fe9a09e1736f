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
#include "platform/posix/sound_server.h"

namespace cl::platform::posix {

class PulseConnection final : public ServerConnection, public std::enable_shared_from_this<PulseConnection> {
public:
    // kOk, or kServiceNotRunning when no server answers in time.
    static int32_t open(std::shared_ptr<PulseConnection>* connection);
    ~PulseConnection() override;
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    const PulseLibrary& pa() const { return pa_; }
    pa_context* context() const { return context_; }
    const char* serverName() const override { return "PulseAudio"; }
    bool alive() const override;
    // Dispatches what has arrived, never blocking.
    void pump();
    // Turns the loop until `done` holds, the server goes away or timeoutMs
    // pass; returns done().
    bool waitFor(const std::function<bool()>& done, uint32_t timeoutMs = kTimeoutMs);

    // Queries answered before they return; false when the server did not.
    bool sinks(std::vector<SinkFacts>* sinks) override;
    bool sink(const std::string& name, SinkFacts* sink, bool* found) override;
    bool defaultSinkName(std::string* name) override;
    // Server events, dispatched on the thread that pumps (the audio thread
    // once it plays), ask which sink is the default now.
    bool watchDefaultSink(std::function<void(const std::string&)> changed) override;
    void stopWatchingDefaultSink() override;
    int32_t openStream(const std::string& sink, uint32_t rate, uint16_t channels, uint32_t frames,
                       std::shared_ptr<ServerStream>* stream) override;

    static constexpr uint32_t kTimeoutMs = 5000;

private:
    explicit PulseConnection(const PulseLibrary& pa);
    bool finish(pa_operation* operation);
    void turn(int timeoutUs);

    const PulseLibrary& pa_;
    pa_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    std::function<void(const std::string&)> defaultChanged_;
};

}  // namespace cl::platform::posix
