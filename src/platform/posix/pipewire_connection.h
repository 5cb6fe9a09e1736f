#pragma once
// One connection to a PipeWire daemon. Its events run on a thread of
// PipeWire's (a thread loop) under the loop's lock, which every other
// thread takes around its calls into PipeWire: the opening, querying and
// closing threads, never the audio thread. A stream's frames cross on
// PipeWire's data thread instead (pipewire_stream.h).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <pipewire/extensions/metadata.h>

#include "platform/posix/pipewire_library.h"
#include "platform/posix/sound_server.h"

namespace cl::platform::posix {

// True when a daemon accepts connections on the socket a client would use
// ($PIPEWIRE_REMOTE, or pipewire-0, in $PIPEWIRE_RUNTIME_DIR or
// $XDG_RUNTIME_DIR): a quick look that starts nothing of PipeWire's.
bool pipeWireDaemonListens();

class PipeWireConnection final : public ServerConnection, public std::enable_shared_from_this<PipeWireConnection> {
public:
    // kOk, or kServiceNotRunning when no daemon answers in time.
    static int32_t open(std::shared_ptr<PipeWireConnection>* connection);
    ~PipeWireConnection() override;
    PipeWireConnection(const PipeWireConnection&) = delete;
    PipeWireConnection& operator=(const PipeWireConnection&) = delete;

    const char* serverName() const override { return "PipeWire"; }
    bool alive() const override { return alive_.load(std::memory_order_acquire); }
    bool sinks(std::vector<SinkFacts>* sinks) override;
    bool sink(const std::string& name, SinkFacts* sink, bool* found) override;
    bool defaultSinkName(std::string* name) override;
    // On the connection's thread, as the "default" metadata changes.
    bool watchDefaultSink(std::function<void(const std::string&)> changed) override;
    void stopWatchingDefaultSink() override;
    int32_t openStream(const std::string& sink, uint32_t rate, uint16_t channels, uint32_t frames,
                       std::shared_ptr<ServerStream>* stream) override;

    const PipeWireLibrary& pw() const { return pw_; }
    pw_core* core() const { return core_; }
    // The loop's lock, for calls into PipeWire from outside its thread.
    class Hold {
    public:
        explicit Hold(const PipeWireConnection& connection) : connection_(connection) {
            connection_.pw_.pw_thread_loop_lock(connection_.loop_);
        }
        ~Hold() { connection_.pw_.pw_thread_loop_unlock(connection_.loop_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        const PipeWireConnection& connection_;
    };
    // With the lock held: waits until `done` holds, the daemon goes away or
    // timeoutMs pass; returns done(). The connection's thread wakes it with
    // wake(), and so may a stream's state change.
    bool waitFor(const std::function<bool()>& done, uint32_t timeoutMs = kTimeoutMs);
    void wake();
    // With the lock held: a flag raised (on the connection's thread) when
    // the sink named goes away, or already raised when it is unknown.
    std::shared_ptr<std::atomic<bool>> flagForLossOf(const std::string& sink);

    static constexpr uint32_t kTimeoutMs = 5000;

private:
    struct KnownSink {
        uint32_t id;
        SinkFacts facts;
    };
    struct LossFlag {
        std::string sink;
        std::weak_ptr<std::atomic<bool>> flag;
    };

    explicit PipeWireConnection(const PipeWireLibrary& pw);
    // Waits until the daemon has answered everything asked before.
    bool roundTrip();
    void onGlobal(uint32_t id, const char* type, const spa_dict* props);
    void onGlobalRemoved(uint32_t id);
    void onDefaultSink(const char* value);

    const PipeWireLibrary& pw_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_metadata* defaults_ = nullptr;  // the "default" metadata, once found
    uint32_t defaultsId_ = 0;
    spa_hook coreListener_{};
    spa_hook registryListener_{};
    spa_hook defaultsListener_{};
    std::atomic<bool> alive_{true};
    int pendingSync_ = -1;
    bool synced_ = false;
    // Below: the connection's thread writes, others read, all under the lock.
    std::vector<KnownSink> sinks_;
    std::string defaultSink_;
    std::function<void(const std::string&)> defaultChanged_;
    std::vector<LossFlag> lossFlags_;
};

}  // namespace cl::platform::posix
