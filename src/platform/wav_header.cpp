/*
 * Walks a RIFF/WAVE file's chunks from offset 12 to read two things from its header. Each chunk is
 * an 8-byte header (a four-letter id, then a little-endian size) followed by its body. wavFmt
 * stops at the fmt chunk, and wavClaimedFrames stops at the data chunk.
 */
#include "platform/wav_header.h"

#include <cstring>

namespace cl::platform {
namespace {

// Assembled byte by byte, so the host's byte order and alignment do not matter.
uint32_t le32(const uint8_t* at) {
    return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

}  // namespace

std::optional<WavFmt> wavFmt(const uint8_t* bytes, uint64_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return {};
    for (uint64_t at = 12; at + 8 <= size;) {
        const uint32_t length = le32(bytes + at + 4);
        if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
            if (length < 8 || at + 8 + 8 > size) return {};
            const uint8_t* fmt = bytes + at + 8;
            // Channels are bytes 2-3 of the fmt body and the frame rate bytes 4-7.
            return WavFmt{static_cast<uint16_t>(fmt[2] | fmt[3] << 8), le32(fmt + 4)};
        }
        // An odd-sized chunk is followed by a pad byte: a 7-byte chunk at 12 puts the next one at
        // 12 + 8 + 7 + 1 = 28.
        at += 8 + uint64_t{length} + (length & 1);
    }
    return {};
}

std::optional<uint64_t> wavClaimedFrames(const uint8_t* bytes, uint64_t size) {
    if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) return {};
    uint32_t blockAlign = 0;
    // Chunks follow one another, each padded to an even size; the data
    // chunk's size is read even when the file ends inside it.
    for (uint64_t at = 12; at + 8 <= size;) {
        const uint32_t length = le32(bytes + at + 4);
        if (std::memcmp(bytes + at, "fmt ", 4) == 0 && length >= 14 && at + 8 + 14 <= size) {
            // The block size is bytes 12-13 of the fmt body; a fmt chunk placed after the data
            // chunk is never reached, so blockAlign is still 0 there.
            blockAlign = uint32_t{bytes[at + 8 + 12]} | uint32_t{bytes[at + 8 + 13]} << 8;
        }
        if (std::memcmp(bytes + at, "data", 4) == 0) {
            if (blockAlign == 0 || length == 0xFFFFFFFFu) return {};
            // For example, a 4000-byte data chunk with 4-byte blocks claims 1000 frames.
            return length / blockAlign;
        }
        at += 8 + uint64_t{length} + (length & 1);
    }
    return {};
}

}  // namespace cl::platform
