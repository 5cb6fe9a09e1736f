/*
 * Opens libpipewire once per process and hands out its table of calls, each looked up by name; a
 * library lacking any one call yields null for the whole table, so callers check one pointer
 * instead of each call.
 */
#include "platform/posix/pipewire_library.h"

#include <dlfcn.h>

namespace cl::platform::posix {
namespace {

PipeWireLibrary* load() {
    void* handle = dlopen("libpipewire-0.3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static PipeWireLibrary library;
    bool complete = true;
#define CL_PIPEWIRE_LOOKUP(name)                                                   \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name)); \
    complete = complete && library.name != nullptr;
    CL_PIPEWIRE_CALLS(CL_PIPEWIRE_LOOKUP)
#undef CL_PIPEWIRE_LOOKUP
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    // Reached only once every call was found, so pw_init never runs on a partial library.
    library.pw_init(nullptr, nullptr);
    return &library;
}

}  // namespace

const PipeWireLibrary* pipeWireLibrary() {
    static const PipeWireLibrary* const library = load();  // thread-safe once
    return library;
}

}  // namespace cl::platform::posix
