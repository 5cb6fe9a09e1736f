#pragma once
// Sound files a careless or hostile game could hand to loadencoded, built
// byte by byte: headers that lie about their length, channels or rate,
// data cut short, garbage where frames should be.
#include <cstdint>
#include <cstring>
#include <vector>

namespace cltest {

inline void putLe(std::vector<uint8_t>& bytes, uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void putText(std::vector<uint8_t>& bytes, const char* text) {
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

// Bytes that stand for nothing, the same every run.
inline std::vector<uint8_t> noise(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

// A PCM WAV file whose data chunk says `dataBytes` and holds `present`
// bytes of quiet samples.
inline std::vector<uint8_t> wavFile(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataBytes,
                                    size_t present) {
    std::vector<uint8_t> bytes;
    const uint32_t blockAlign = channels * (bits / 8u);
    putText(bytes, "RIFF");
    putLe(bytes, 36 + static_cast<uint64_t>(dataBytes), 4);
    putText(bytes, "WAVEfmt ");
    putLe(bytes, 16, 4);
    putLe(bytes, 1, 2);  // WAVE_FORMAT_PCM
    putLe(bytes, channels, 2);
    putLe(bytes, rate, 4);
    putLe(bytes, static_cast<uint64_t>(rate) * blockAlign, 4);
    putLe(bytes, blockAlign, 2);
    putLe(bytes, bits, 2);
    putText(bytes, "data");
    putLe(bytes, dataBytes, 4);
    bytes.resize(bytes.size() + present, bits == 8 ? 0x80 : 0);
    return bytes;
}

// A FLAC stream: its marker and a STREAMINFO block of 16-bit stereo at
// 48000 Hz that claims `totalFrames`, then `after` (frames, or garbage).
inline std::vector<uint8_t> flacFile(uint64_t totalFrames, const std::vector<uint8_t>& after) {
    std::vector<uint8_t> bytes;
    putText(bytes, "fLaC");
    bytes.push_back(0x80);  // last metadata block, type 0 (STREAMINFO)
    putLe(bytes, 0, 1);
    bytes.push_back(0);
    bytes.push_back(34);                                     // block length, big-endian 24 bits
    const uint8_t blockSizes[4] = {0x10, 0x00, 0x10, 0x00};  // 4096, 4096
    bytes.insert(bytes.end(), blockSizes, blockSizes + 4);
    bytes.insert(bytes.end(), 6, 0);  // frame sizes unknown
    // 20 bits rate, 3 bits channels - 1, 5 bits bits - 1, 36 bits frames.
    const uint64_t packed =
        (uint64_t{48000} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36) | (totalFrames & 0xFFFFFFFFFull);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(packed >> shift));
    bytes.insert(bytes.end(), 16, 0);  // no MD5
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

}  // namespace cltest
