/*
 * Keeps one connection to the PipeWire daemon, driven by its own thread loop, and mirrors what the
 * audio output asks about: the Audio/Sink nodes the registry announces and the sink named in the
 * "default" metadata. Registry, metadata and core events arrive through static event tables and
 * update that state, while the public queries run under a Hold of the connection before reading
 * it. open builds loop, context, core and registry in that order and waits two round trips, so the
 * first sink list and default are in place before it returns. Flags handed out by flagForLossOf
 * are set when the named sink's node is removed.
 */
#include "platform/posix/pipewire_connection.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <spa/utils/json.h>

#include "platform/audio_results.h"
#include "platform/posix/pipewire_stream.h"

namespace cl::platform::posix {
namespace {

// A missing dictionary or key gives the fallback.
std::string textOr(const spa_dict* props, const char* key, const char* otherwise) {
    const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    return value != nullptr ? value : otherwise;
}

uint32_t numberOr(const spa_dict* props, const char* key, uint32_t otherwise) {
    const char* value = props != nullptr ? spa_dict_lookup(props, key) : nullptr;
    if (value == nullptr) return otherwise;
    char* end = nullptr;
    const unsigned long number = std::strtoul(value, &end, 10);
    // Needs a leading number from 1 to 384000: "0", "abc" and "500000" give the fallback, while
    // "48000Hz" reads as 48000.
    return end != value && number > 0 && number <= 384000 ? static_cast<uint32_t>(number) : otherwise;
}

// The sink's name in the "default" metadata's value: {"name": "..."}, or
// empty when there is none.
std::string nameInJson(const char* value) {
    if (value == nullptr) return "";
    spa_json outer;
    spa_json object;
    spa_json_init(&outer, value, std::strlen(value));
    // A value that is not a JSON object yields no name.
    if (spa_json_enter_object(&outer, &object) <= 0) return "";
    char key[64];
    char name[1024];
    // Walks the object's keys, skipping each value that is not under "name": {"x": 1, "name":
    // "speakers"} yields "speakers".
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        if (std::strcmp(key, "name") == 0) {
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        }
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0) break;
    }
    return "";
}

}  // namespace

// Tells only whether something accepts a connection on the socket path, without speaking the
// protocol; a relative name such as the default "pipewire-0" is joined to PIPEWIRE_RUNTIME_DIR, or
// else XDG_RUNTIME_DIR.
bool pipeWireDaemonListens() {
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    if (remote == nullptr || *remote == '\0') remote = "pipewire-0";
    std::string path = remote;
    if (remote[0] != '/') {
        const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
        if (folder == nullptr || *folder == '\0') folder = std::getenv("XDG_RUNTIME_DIR");
        if (folder == nullptr || *folder == '\0') return false;
        path = std::string(folder) + "/" + remote;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminator; a longer one reads as no daemon.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socketFd < 0) return false;
    const bool listens = connect(socketFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(socketFd);
    return listens;
}

PipeWireConnection::PipeWireConnection(const PipeWireLibrary& pw) : pw_(pw) {}

int32_t PipeWireConnection::open(std::shared_ptr<PipeWireConnection>* connection) {
    const PipeWireLibrary* pw = pipeWireLibrary();
    // No library loaded means no daemon to reach.
    if (pw == nullptr) return kServiceNotRunning;
    std::shared_ptr<PipeWireConnection> made(new PipeWireConnection(*pw));
    // On each early return below, made is destroyed and its destructor takes down whatever had
    // been built so far.
    made->loop_ = pw->pw_thread_loop_new("cantrelle-pipewire", nullptr);
    if (made->loop_ == nullptr) return kFail;
    // The real-time client settings, as PipeWire's own players use: the
    // thread that serves the stream at each cycle of the graph runs at a
    // real-time priority (module-rt), or a late cycle drops or delays frames.
    pw_properties* settings = pw->pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", static_cast<char*>(nullptr));
    made->context_ = pw->pw_context_new(pw->pw_thread_loop_get_loop(made->loop_), settings, 0);
    if (made->context_ == nullptr) return kFail;
    // The loop runs before the connection is made; from here on the work runs under the Hold.
    if (pw->pw_thread_loop_start(made->loop_) < 0) return kFail;

    Hold hold(*made);
    made->core_ = pw->pw_context_connect(made->context_, nullptr, 0);
    // A failed connect is treated as no daemon running.
    if (made->core_ == nullptr) return kServiceNotRunning;
    // The event tables are built once and shared by every connection; the data pointer picks the
    // object.
    static const pw_core_events coreEvents = [] {
        pw_core_events events{};
        events.version = PW_VERSION_CORE_EVENTS;
        events.done = [](void* data, uint32_t id, int seq) {
            auto* self = static_cast<PipeWireConnection*>(data);
            // Only the reply to the latest sync counts; an older sequence number is ignored.
            if (id != PW_ID_CORE || seq != self->pendingSync_) return;
            self->synced_ = true;
            self->wake();
        };
        // The daemon closed the connection (it stopped or was killed).
        events.error = [](void* data, uint32_t id, int, int res, const char*) {
            auto* self = static_cast<PipeWireConnection*>(data);
            // Only a broken pipe on the core marks the connection dead; the wake lets any waiter
            // see it at once.
            if (id != PW_ID_CORE || res != -EPIPE) return;
            self->alive_.store(false, std::memory_order_release);
            self->wake();
        };
        return events;
    }();
    pw_core_add_listener(made->core_, &made->coreListener_, &coreEvents, made.get());
    made->registry_ = pw_core_get_registry(made->core_, PW_VERSION_REGISTRY, 0);
    if (made->registry_ == nullptr) return kFail;
    static const pw_registry_events registryEvents = [] {
        pw_registry_events events{};
        events.version = PW_VERSION_REGISTRY_EVENTS;
        events.global = [](void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
            static_cast<PipeWireConnection*>(data)->onGlobal(id, type, props);
        };
        events.global_remove = [](void* data, uint32_t id) {
            static_cast<PipeWireConnection*>(data)->onGlobalRemoved(id);
        };
        return events;
    }();
    pw_registry_add_listener(made->registry_, &made->registryListener_, &registryEvents, made.get());
    // The globals, then the default metadata's values once it is bound.
    if (!made->roundTrip() || !made->roundTrip()) return made->alive() ? kFail : kServiceNotRunning;
    *connection = std::move(made);
    return kOk;
}

PipeWireConnection::~PipeWireConnection() {
    // An open that failed before the loop existed built nothing else.
    if (loop_ == nullptr) return;
    // Nothing runs on the loop's thread once it stopped: what is left is
    // taken down here alone.
    pw_.pw_thread_loop_stop(loop_);
    // Proxies go first, then the core that owns them, then the context and loop.
    if (defaults_ != nullptr) {
        spa_hook_remove(&defaultsListener_);
        pw_.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(defaults_));
    }
    if (registry_ != nullptr) {
        spa_hook_remove(&registryListener_);
        pw_.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_ != nullptr) {
        spa_hook_remove(&coreListener_);
        pw_.pw_core_disconnect(core_);
    }
    if (context_ != nullptr) pw_.pw_context_destroy(context_);
    pw_.pw_thread_loop_destroy(loop_);
}

void PipeWireConnection::wake() { pw_.pw_thread_loop_signal(loop_, false); }

// Waits until done holds, the connection dies, or timeoutMs passes, and returns done as it stands
// at the end; it is called with the loop held, as the timed wait needs.
bool PipeWireConnection::waitFor(const std::function<bool()>& done, uint32_t timeoutMs) {
    timespec deadline{};
    pw_.pw_thread_loop_get_time(loop_, &deadline, static_cast<int64_t>(timeoutMs) * SPA_NSEC_PER_MSEC);
    while (!done() && alive()) {
        if (pw_.pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
    }
    return done();
}

bool PipeWireConnection::roundTrip() {
    // Cleared before the sync so an earlier reply cannot end this wait; the sequence number kept
    // is the one the done handler compares.
    synced_ = false;
    pendingSync_ = pw_core_sync(core_, PW_ID_CORE, pendingSync_);
    return waitFor([this] { return synced_; });
}

void PipeWireConnection::onGlobal(uint32_t id, const char* type, const spa_dict* props) {
    // Only nodes of class Audio/Sink with a non-empty node name are recorded; the description
    // falls back to that name.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
        if (textOr(props, PW_KEY_MEDIA_CLASS, "") != "Audio/Sink") return;
        SinkFacts facts;
        facts.name = textOr(props, PW_KEY_NODE_NAME, "");
        if (facts.name.empty()) return;
        facts.description = textOr(props, PW_KEY_NODE_DESCRIPTION, facts.name.c_str());
        facts.rate = numberOr(props, "audio.rate", 48000);  // the graph's usual rate when it says none
        // Clamped so the count fits the uint8 field.
        facts.channels = static_cast<uint8_t>(std::min<uint32_t>(numberOr(props, "audio.channels", 2), 255));
        sinks_.push_back(KnownSink{id, std::move(facts)});
        return;
    }
    // Only the first "default" metadata is bound; others are ignored while it is held.
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) != 0 || defaults_ != nullptr) return;
    if (textOr(props, "metadata.name", "") != "default") return;
    // A failed bind leaves defaults_ null, so a later announcement may try again.
    defaults_ = static_cast<pw_metadata*>(pw_registry_bind(registry_, id, type, PW_VERSION_METADATA, 0));
    if (defaults_ == nullptr) return;
    defaultsId_ = id;
    static const pw_metadata_events metadataEvents = [] {
        pw_metadata_events events{};
        events.version = PW_VERSION_METADATA_EVENTS;
        events.property = [](void* data, uint32_t subject, const char* key, const char*, const char* value) {
            // A null key clears every property, so it reads as no default; a cleared
            // default.audio.sink may also carry a null value.
            if (subject == PW_ID_CORE && (key == nullptr || std::strcmp(key, "default.audio.sink") == 0)) {
                static_cast<PipeWireConnection*>(data)->onDefaultSink(key != nullptr ? value : nullptr);
            }
            return 0;
        };
        return events;
    }();
    pw_metadata_add_listener(defaults_, &defaultsListener_, &metadataEvents, this);
}

void PipeWireConnection::onGlobalRemoved(uint32_t id) {
    // Losing the metadata object drops its proxy and reports that there is no default.
    if (defaults_ != nullptr && id == defaultsId_) {
        spa_hook_remove(&defaultsListener_);
        pw_.pw_proxy_destroy(reinterpret_cast<pw_proxy*>(defaults_));
        defaults_ = nullptr;
        onDefaultSink(nullptr);
        return;
    }
    const auto gone = std::find_if(sinks_.begin(), sinks_.end(), [id](const KnownSink& sink) { return sink.id == id; });
    if (gone == sinks_.end()) return;
    // Every live flag naming the removed sink is set, and flags no longer held are pruned.
    for (LossFlag& loss : lossFlags_) {
        if (loss.sink != gone->facts.name) continue;
        if (const auto flag = loss.flag.lock()) flag->store(true, std::memory_order_release);
    }
    std::erase_if(lossFlags_, [](const LossFlag& loss) { return loss.flag.expired(); });
    sinks_.erase(gone);
}

void PipeWireConnection::onDefaultSink(const char* value) {
    // The callback gets the parsed name even when unchanged; ServerDeviceEnumerator drops repeats.
    defaultSink_ = nameInJson(value);
    if (defaultChanged_) defaultChanged_(defaultSink_);
}

bool PipeWireConnection::sinks(std::vector<SinkFacts>* sinks) {
    Hold hold(*this);
    if (!alive()) return false;
    sinks->clear();
    // Copies the facts so callers keep them after the Hold ends.
    for (const KnownSink& sink : sinks_) sinks->push_back(sink.facts);
    return true;
}

bool PipeWireConnection::sink(const std::string& name, SinkFacts* sink, bool* found) {
    Hold hold(*this);
    if (!alive()) return false;
    const auto known =
        std::find_if(sinks_.begin(), sinks_.end(), [&name](const KnownSink& sink) { return sink.facts.name == name; });
    *found = known != sinks_.end();
    if (*found) *sink = known->facts;
    return true;
}

bool PipeWireConnection::defaultSinkName(std::string* name) {
    Hold hold(*this);
    if (!alive()) return false;
    *name = defaultSink_;
    return true;
}

bool PipeWireConnection::watchDefaultSink(std::function<void(const std::string&)> changed) {
    Hold hold(*this);
    // Replaces any earlier callback; the result says whether the connection is still alive.
    defaultChanged_ = std::move(changed);
    return alive();
}

void PipeWireConnection::stopWatchingDefaultSink() {
    Hold hold(*this);
    defaultChanged_ = nullptr;
}

std::shared_ptr<std::atomic<bool>> PipeWireConnection::flagForLossOf(const std::string& sink) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    const bool known =
        std::any_of(sinks_.begin(), sinks_.end(), [&sink](const KnownSink& known) { return known.facts.name == sink; });
    // A sink not known now reads as lost at once.
    if (!known) flag->store(true, std::memory_order_relaxed);
    // Held weakly, so a dropped flag is pruned on the next sink removal.
    lossFlags_.push_back(LossFlag{sink, flag});
    return flag;
}

int32_t PipeWireConnection::openStream(const std::string& sink, uint32_t rate, uint16_t channels, uint32_t frames,
                                       std::shared_ptr<ServerStream>* stream) {
    std::shared_ptr<PipeWireStream> opened;
    // shared_from_this needs the connection owned by a shared_ptr, which open sets up.
    const int32_t result = PipeWireStream::open(shared_from_this(), sink, rate, channels, frames, &opened);
    // stream is set only on success.
    if (result == kOk) *stream = std::move(opened);
    return result;
}

}  // namespace cl::platform::posix
