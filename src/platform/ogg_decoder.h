#pragma once
// Ogg Vorbis and Ogg Opus, decoded by the Xiph libraries (libvorbisfile,
// opusfile) from the game's bytes. The Windows build carries them, since
// Windows decodes neither; the native tests run the same code.
#include <cstdint>
#include <memory>

#include "platform/audio_decoder.h"

namespace cl::platform {

// Opens an Ogg file; one holding another codec (FLAC, Speex, Theora...) is
// refused as an unsupported encoding.
std::unique_ptr<DecodedStream> openOggStream(const void* data, uint64_t size, DecodeError* error);

}  // namespace cl::platform
