#pragma once
// libpulse, opened at run time: the library loads and its other outputs
// work on a machine without a PulseAudio client library, and a game need not
// ship one. Only the calls the output makes are looked up.
#include <pulse/pulseaudio.h>

namespace cl::platform::posix {

struct PulseLibrary {
// clang-format off
#define CL_PULSE_CALLS(X) \
    X(pa_mainloop_new) \
    X(pa_mainloop_free) \
    X(pa_mainloop_get_api) \
    X(pa_mainloop_prepare) \
    X(pa_mainloop_poll) \
    X(pa_mainloop_dispatch) \
    X(pa_context_new) \
    X(pa_context_unref) \
    X(pa_context_connect) \
    X(pa_context_disconnect) \
    X(pa_context_get_state) \
    X(pa_context_get_server_info) \
    X(pa_context_get_sink_info_by_name) \
    X(pa_context_get_sink_info_list) \
    X(pa_context_set_subscribe_callback) \
    X(pa_context_subscribe) \
    X(pa_operation_get_state) \
    X(pa_operation_unref) \
    X(pa_operation_cancel) \
    X(pa_stream_new) \
    X(pa_stream_unref) \
    X(pa_stream_connect_playback) \
    X(pa_stream_disconnect) \
    X(pa_stream_get_state) \
    X(pa_stream_set_moved_callback) \
    X(pa_stream_write) \
    X(pa_stream_cork) \
    X(pa_stream_get_buffer_attr) \
    X(pa_stream_update_timing_info) \
    X(pa_stream_get_timing_info)
// clang-format on
#define CL_PULSE_MEMBER(name) decltype(&::name) name = nullptr;
    CL_PULSE_CALLS(CL_PULSE_MEMBER)
#undef CL_PULSE_MEMBER
};

// The library's calls, or null when libpulse.so.0 is missing or lacks one
// of them. Opened once per process and never closed.
const PulseLibrary* pulseLibrary();

}  // namespace cl::platform::posix
