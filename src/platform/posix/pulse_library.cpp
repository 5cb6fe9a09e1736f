/*
 * Opens libpulse at run time and hands out one process-wide table of its calls, but only when
 * every call was found; pulseLibrary runs the load a single time.
 */
#include "platform/posix/pulse_library.h"

#include <dlfcn.h>

namespace cl::platform::posix {
namespace {

PulseLibrary* load() {
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static PulseLibrary library;
    bool complete = true;
#define CL_PULSE_LOOKUP(name)                                                      \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
    complete = complete && library.name != nullptr;
    CL_PULSE_CALLS(CL_PULSE_LOOKUP)
#undef CL_PULSE_LOOKUP
    if (!complete) {
        // A library that lacks any call is closed again and yields null.
        dlclose(handle);
        return nullptr;
    }
    return &library;
}

}  // namespace

const PulseLibrary* pulseLibrary() {
    static const PulseLibrary* const library = load();  // thread-safe once
    return library;
}

}  // namespace cl::platform::posix
