#pragma once
// The length a WAV file's header claims, read from its chunks without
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

}  // namespace cl::platform
