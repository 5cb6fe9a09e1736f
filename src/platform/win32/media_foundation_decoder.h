#pragma once
// WAV, FLAC and MP3 through Media Foundation's source reader, over the
// game's bytes in memory.
#include <cstdint>
#include <memory>

#include "platform/audio_decoder.h"
#include "platform/sound_container.h"

namespace cl::platform::win32 {

// `container` is what the bytes were sniffed as (Wav, Flac or Mp3): it
// names the content type the source resolver would otherwise take from a
// file name.
std::unique_ptr<DecodedStream> openMediaFoundationStream(const void* data, uint64_t size, SoundContainer container,
                                                         DecodeError* error);

}  // namespace cl::platform::win32
