#pragma once
// libpipewire, opened at run time like libpulse: the library loads and its
// other outputs work where PipeWire's client library is missing. Only the
// calls the output makes are looked up; the registry, core and metadata
// methods are calls through the objects' own tables (inline in the headers),
// which need no lookup.
#include <pipewire/pipewire.h>

namespace cl::platform::posix {

struct PipeWireLibrary {
// clang-format off
#define CL_PIPEWIRE_CALLS(X) \
    X(pw_init) \
    X(pw_thread_loop_new) \
    X(pw_thread_loop_destroy) \
    X(pw_thread_loop_start) \
    X(pw_thread_loop_stop) \
    X(pw_thread_loop_lock) \
    X(pw_thread_loop_unlock) \
    X(pw_thread_loop_signal) \
    X(pw_thread_loop_get_loop) \
    X(pw_thread_loop_get_time) \
    X(pw_thread_loop_timed_wait_full) \
    X(pw_context_new) \
    X(pw_context_destroy) \
    X(pw_context_connect) \
    X(pw_core_disconnect) \
    X(pw_properties_new) \
    X(pw_proxy_add_object_listener) \
    X(pw_proxy_destroy) \
    X(pw_stream_new) \
    X(pw_stream_destroy) \
    X(pw_stream_add_listener) \
    X(pw_stream_connect) \
    X(pw_stream_get_state) \
    X(pw_stream_update_properties) \
    X(pw_stream_dequeue_buffer) \
    X(pw_stream_queue_buffer) \
    X(pw_stream_get_time_n)
// clang-format on
#define CL_PIPEWIRE_MEMBER(name) decltype(&::name) name = nullptr;
    CL_PIPEWIRE_CALLS(CL_PIPEWIRE_MEMBER)
#undef CL_PIPEWIRE_MEMBER
};

// The library's calls, or null when libpipewire-0.3.so.0 is missing or lacks
// one of them. Opened (and pw_init called) once per process, never closed.
const PipeWireLibrary* pipeWireLibrary();

}  // namespace cl::platform::posix
