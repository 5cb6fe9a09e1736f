#pragma once
// What a WAV file's header says, read from its chunks without
// decoding a sample: the Windows build's decoder shortens a data chunk cut
// off by the end of the file to what is there, and a file must be refused
// for that on every build.
#include <cstdint>
#include <optional>

namespace cl::platform {

// Frames the data chunk says it holds (its size over the fmt chunk's block
// size), or nothing when the chunks do not say: no fmt or data chunk, a
// block size of 0, or the size 0xFFFFFFFF that a writer which never knew
// the length leaves.
std::optional<uint64_t> wavClaimedFrames(const uint8_t* bytes, uint64_t size);

// The channel count and frame rate of a WAV file's fmt chunk, or nothing
// when it has none whole within the bytes.
struct WavFmt {
    uint16_t channels = 0;
    uint32_t frameRate = 0;
};
std::optional<WavFmt> wavFmt(const uint8_t* bytes, uint64_t size);

}  // namespace cl::platform
