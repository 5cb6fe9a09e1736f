/*
 * A PulseAudio connection whose pa_mainloop is turned on the caller's own thread: waitFor turns it
 * while a call waits for an answer, and pump turns it briefly otherwise. Each query starts an
 * operation whose callback writes into the caller's output, and finish waits on that operation.
 * open connects without autospawn, then waits until the context is ready or has failed. The
 * default-sink watch subscribes to server events and, on each, asks for the server info; the
 * answer arrives in a later turn of the loop.
 */
#include "platform/posix/pulse_connection.h"

#include "platform/audio_results.h"
#include "platform/counter.h"
#include "platform/posix/pulse_stream.h"

namespace cl::platform::posix {
namespace {

int64_t nowMs() { return counterNow() / 1000000; }  // CLOCK_MONOTONIC nanoseconds here

// A null name or description becomes an empty string, so a sink the server describes only in part
// still yields facts.
SinkFacts factsOf(const pa_sink_info& info) {
    return SinkFacts{info.name != nullptr ? info.name : "", info.description != nullptr ? info.description : "",
                     info.sample_spec.rate, info.sample_spec.channels};
}

}  // namespace

PulseConnection::PulseConnection(const PulseLibrary& pa) : pa_(pa) {}

int32_t PulseConnection::open(std::shared_ptr<PulseConnection>* connection) {
    const PulseLibrary* pa = pulseLibrary();
    if (pa == nullptr) return kServiceNotRunning;
    std::shared_ptr<PulseConnection> made(new PulseConnection(*pa));
    made->loop_ = pa->pa_mainloop_new();
    // Early returns leave the fields set so far to the destructor, which frees only what is
    // non-null.
    if (made->loop_ == nullptr) return kFail;
    made->context_ = pa->pa_context_new(pa->pa_mainloop_get_api(made->loop_), "Cantrelle");
    if (made->context_ == nullptr) return kFail;
    // No autospawn: a game never starts a sound server behind the player's back.
    if (pa->pa_context_connect(made->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return kServiceNotRunning;
    }
    pa_context* context = made->context_;
    // Ends at READY, at a state outside the good ones, or at the timeout; alive() then tells these
    // apart, since only READY counts.
    made->waitFor([pa, context] {
        const pa_context_state_t state = pa->pa_context_get_state(context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (!made->alive()) return kServiceNotRunning;
    *connection = std::move(made);
    return kOk;
}

// Disconnect comes before the last unref, and the loop whose API the context was built on is freed
// last.
PulseConnection::~PulseConnection() {
    if (context_ != nullptr) {
        pa_.pa_context_disconnect(context_);
        pa_.pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_.pa_mainloop_free(loop_);
}

bool PulseConnection::alive() const {
    return context_ != nullptr && pa_.pa_context_get_state(context_) == PA_CONTEXT_READY;
}

// Blocks in poll for at most timeoutUs; a failed prepare or poll skips the dispatch.
void PulseConnection::turn(int timeoutUs) {
    if (pa_.pa_mainloop_prepare(loop_, timeoutUs) < 0) return;
    if (pa_.pa_mainloop_poll(loop_) < 0) return;
    pa_.pa_mainloop_dispatch(loop_);
}

void PulseConnection::pump() {
    // A few rounds at most: each takes what one poll found ready.
    for (int round = 0; round < 4; ++round) {
        if (pa_.pa_mainloop_prepare(loop_, 0) < 0 || pa_.pa_mainloop_poll(loop_) < 0) return;
        if (pa_.pa_mainloop_dispatch(loop_) <= 0) return;
    }
}

bool PulseConnection::waitFor(const std::function<bool()>& done, uint32_t timeoutMs) {
    const int64_t deadline = nowMs() + timeoutMs;
    while (!done()) {
        if (nowMs() >= deadline) return false;
        const pa_context_state_t state = pa_.pa_context_get_state(context_);
        // A dead context will never change done's answer, so it is read once more and returned;
        // open's predicate, for one, holds on a failed state.
        if (!PA_CONTEXT_IS_GOOD(state)) return done();
        // Each turn blocks for at most 10 ms, so the deadline is checked that often: with 5000 ms,
        // false comes about 5 s after the call.
        turn(10000);
    }
    return true;
}

bool PulseConnection::finish(pa_operation* operation) {
    if (operation == nullptr) return false;
    const bool done =
        waitFor([this, operation] { return pa_.pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    // Cancelling keeps a late callback from writing into the caller's output, which may live on
    // its stack.
    if (!done) pa_.pa_operation_cancel(operation);
    // CANCELLED or a failure counts as not finished, even though the operation ended.
    const bool finished = done && pa_.pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_.pa_operation_unref(operation);
    return finished;
}

bool PulseConnection::sinks(std::vector<SinkFacts>* sinks) {
    sinks->clear();
    auto collect = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        // Called once per sink with eol 0, then once more with eol set to end the list.
        if (eol == 0 && info != nullptr) static_cast<std::vector<SinkFacts>*>(user)->push_back(factsOf(*info));
    };
    return finish(pa_.pa_context_get_sink_info_list(context_, collect, sinks));
}

bool PulseConnection::sink(const std::string& name, SinkFacts* sink, bool* found) {
    struct Answer {
        SinkFacts* sink;
        bool* found;
    } answer{sink, found};
    *found = false;
    auto take = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
        auto* answer = static_cast<Answer*>(user);
        if (eol == 0 && info != nullptr) {
            *answer->sink = factsOf(*info);
            *answer->found = true;
        }
    };
    // An unknown name ends the operation with an error, not a failure of ours.
    pa_operation* operation = pa_.pa_context_get_sink_info_by_name(context_, name.c_str(), take, &answer);
    // Thus true whenever the context is still ready, even after a timeout, with found telling
    // whether the sink was seen; false only when the connection itself is gone.
    return finish(operation) || alive();
}

bool PulseConnection::defaultSinkName(std::string* name) {
    auto take = [](pa_context*, const pa_server_info* info, void* user) {
        if (info != nullptr && info->default_sink_name != nullptr)
            *static_cast<std::string*>(user) = info->default_sink_name;
    };
    // A server without a default sink leaves the name empty and still returns true.
    name->clear();
    return finish(pa_.pa_context_get_server_info(context_, take, name));
}

bool PulseConnection::watchDefaultSink(std::function<void(const std::string&)> changed) {
    // Stored before subscribing, because events can arrive on any later turn of the loop.
    defaultChanged_ = std::move(changed);
    // A server event: its default sink may have changed. Ask which sink is
    // the default now, without waiting for the answer.
    auto onServerEvent = [](pa_context* context, pa_subscription_event_type_t, uint32_t, void* user) {
        auto* self = static_cast<PulseConnection*>(user);
        auto onServerInfo = [](pa_context*, const pa_server_info* info, void* user) {
            auto* self = static_cast<PulseConnection*>(user);
            if (!self->defaultChanged_ || info == nullptr) return;
            self->defaultChanged_(info->default_sink_name != nullptr ? info->default_sink_name : "");
        };
        // Released at once without waiting; its callback still runs when the answer comes.
        if (pa_operation* query = self->pa_.pa_context_get_server_info(context, onServerInfo, self)) {
            self->pa_.pa_operation_unref(query);
        }
    };
    pa_.pa_context_set_subscribe_callback(context_, onServerEvent, this);
    pa_operation* subscribe = pa_.pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SERVER, nullptr, nullptr);
    if (subscribe == nullptr) return false;
    // Only a request that could not be sent fails; the subscription's own result is not awaited.
    pa_.pa_operation_unref(subscribe);
    return true;
}

void PulseConnection::stopWatchingDefaultSink() {
    pa_.pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    // An info query already sent may still answer; its callback then finds defaultChanged_ empty
    // and returns.
    defaultChanged_ = nullptr;
}

int32_t PulseConnection::openStream(const std::string& sink, uint32_t rate, uint16_t channels, uint32_t frames,
                                    std::shared_ptr<ServerStream>* stream) {
    std::shared_ptr<PulseStream> opened;
    // shared_from_this needs the connection owned by a shared_ptr, which open ensures; the output
    // is set only on kOk.
    const int32_t result = PulseStream::open(shared_from_this(), sink, rate, channels, frames, &opened);
    if (result == kOk) *stream = std::move(opened);
    return result;
}

}  // namespace cl::platform::posix
