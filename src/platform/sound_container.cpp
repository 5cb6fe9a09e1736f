#include "platform/sound_container.h"

#include <cstring>

namespace cl::platform {
namespace {

bool startsWith(const uint8_t* bytes, uint64_t size, uint64_t offset, const char* text) {
    const size_t length = std::strlen(text);
    return size >= offset + length && std::memcmp(bytes + offset, text, length) == 0;
}

// An MPEG audio frame header of layer III: 11 sync bits, a version that
// exists, layer bits 01, and a bitrate and sample rate index that are not
// the reserved ones.
bool mp3FrameHeader(const uint8_t* bytes, uint64_t size) {
    if (size < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
    const int version = (bytes[1] >> 3) & 3;
    const int layer = (bytes[1] >> 1) & 3;
    const int bitrate = bytes[2] >> 4;
    const int rate = (bytes[2] >> 2) & 3;
    return version != 1 && layer == 1 && bitrate != 15 && rate != 3;
}

}  // namespace

SoundContainer sniffSoundContainer(const uint8_t* bytes, uint64_t size) {
    if (startsWith(bytes, size, 0, "RIFF") && startsWith(bytes, size, 8, "WAVE")) return SoundContainer::Wav;
    if (startsWith(bytes, size, 0, "fLaC")) return SoundContainer::Flac;
    if (startsWith(bytes, size, 0, "OggS")) return SoundContainer::Ogg;
    // An ID3v2 tag comes before the frames of most MP3 files (and, rarely,
    // before a FLAC stream): what follows it tells.
    if (startsWith(bytes, size, 0, "ID3") && size >= 10) {
        const uint64_t tag = 10 + ((uint64_t{bytes[6]} & 0x7F) << 21 | (uint64_t{bytes[7]} & 0x7F) << 14 |
                                   (uint64_t{bytes[8]} & 0x7F) << 7 | (bytes[9] & 0x7F));
        if (startsWith(bytes, size, tag, "fLaC")) return SoundContainer::Flac;
        return SoundContainer::Mp3;
    }
    if (mp3FrameHeader(bytes, size)) return SoundContainer::Mp3;
    return SoundContainer::Unknown;
}

}  // namespace cl::platform
