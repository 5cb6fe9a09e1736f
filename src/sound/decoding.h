#pragma once
// Loading a sound from a whole encoded file held in memory: the platform's
// decoder reads it on the calling thread, and the frames are loaded as
// loadfloat would load them at the file's own rate.
#include <cstdint>

#include "sound/sound_state.h"

namespace cl {

// The figures a file may report and still be decoded.
inline constexpr uint32_t kMaxDecodedChannels = 8;
inline constexpr uint32_t kMaxDecodedFrameRate = 768000;
// What the platform decoders can address (a signed 64-bit file size).
inline constexpr uint64_t kMaxEncodedBytes = INT64_MAX;

// Returns the sound id or -1 after a line that says why.
int32_t loadEncoded(SoundState& engine, const void* data, uint64_t byteCount, uint32_t bus, float speed,
                    float semitones, const char* name);

}  // namespace cl
