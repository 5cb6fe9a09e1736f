// Loading and unloading.
#include "api/global_engine.h"
#include "cantrelle.h"
#include "sound/decoding.h"
#include "sound/loading.h"

using namespace cl;

extern "C" {

// Each export hands guarded its name, a fallback of its return type and a lambda that captures the
// arguments by reference; for the loaders that fallback is -1.
CL_API int32_t loadfloat(const float* pData, uint32_t sampleTotal, uint32_t channels, uint32_t frequency, uint32_t bus,
                         float speed, float semitones, int32_t runtimeSpeed, const char* name) {
    return guarded("LoadFloat", int32_t{-1}, [&] {
        // The C interface carries runtimeSpeed as an int32_t, and any nonzero value reaches the
        // engine as true, so 2 and 1 both turn it on.
        return loadFloat(engine(), pData, sampleTotal, channels, frequency, bus, speed, semitones, runtimeSpeed != 0,
                         name);
    });
}

CL_API int32_t loadbytes(const void*, uint32_t, uint32_t, float, float, int32_t, const char*) {
    return guarded("LoadBytes", int32_t{-1}, [] { return loadBytes(engine()); });
}

CL_API int32_t loadsegment(const void* pData, uint32_t, const char* filename, uint32_t bus, float speed,
                           float semitones, int32_t runtimeSpeed, uint32_t, float durationSeconds) {
    return guarded("LoadSegment", int32_t{-1}, [&] {
        // runtimeSpeed becomes a bool the same way as in loadfloat.
        return loadSegment(engine(), pData, filename, bus, speed, semitones, runtimeSpeed != 0, durationSeconds);
    });
}

CL_API int32_t decode(const void*, uint32_t, float*, uint32_t) {
    return guarded("Decode", int32_t{0}, [] { return cl::decode(engine()); });
}

CL_API int32_t loadencoded(const void* data, uint64_t byteCount, uint32_t bus, float speed, float semitones,
                           const char* name) {
    // byteCount stays 64-bit from the caller through to loadEncoded.
    return guarded("LoadEncoded", int32_t{-1},
                   [&] { return loadEncoded(engine(), data, byteCount, bus, speed, semitones, name); });
}

CL_API void unload(uint32_t id) {
    // With no result to return, unload uses the form of guarded that takes no fallback.
    guarded("Unload", [&] { unloadSound(engine(), id); });
}

}  // extern "C"
