#pragma once
// Which kind of sound file a game's bytes hold, from their first bytes: the
// Windows build picks its decoder by it, and hands Media Foundation the
// content type a file name would have told it.
#include <cstdint>

namespace cl::platform {

enum class SoundContainer : uint8_t { Unknown, Wav, Flac, Mp3, Ogg };

SoundContainer sniffSoundContainer(const uint8_t* bytes, uint64_t size);

}  // namespace cl::platform
