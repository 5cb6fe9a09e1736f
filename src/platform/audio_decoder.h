#pragma once
// The thin layer under loadencoded: a decoder of the system's, or of a
// library the build ships, that reads a whole sound file held in memory and
// hands out float frames in the file's own rate and channel count. The
// logic above checks every figure it reports and decides what is kept;
// tests script any file through a fake.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cl::platform {

// Where a channel of the file plays, as far as folding to stereo needs to
// know. A decoder that cannot tell reports Unplaced.
enum class ChannelRole : uint8_t {
    FrontLeft,
    FrontRight,
    Centre,  // front, back or top centre, and a mono channel
    LowFrequency,
    SurroundLeft,  // side, back and top channels on the left
    SurroundRight,
    Unplaced,
};

// A frame count no header gave: the sound ends where the decoder ends.
inline constexpr uint64_t kUnknownFrameCount = UINT64_MAX;

// What the file's headers say, before any sample is decoded.
struct DecodedFormat {
    uint32_t channels = 0;
    uint32_t frameRate = 0;
    uint64_t frames = kUnknownFrameCount;
    std::vector<ChannelRole> roles;  // one per channel when channels is 1 to 8
    std::string encoding;            // "WAV 16-bit PCM", "FLAC", "Ogg Opus"...: for log lines
};

enum class DecodeFailure : uint8_t {
    None,
    UnknownFormat,        // not a format this build reads
    UnsupportedEncoding,  // a known container holding an encoding it does not decode
    MalformedData,        // the headers or the data contradict themselves
    NoDecoder,            // this build has no decoder at all
    SystemError,          // the decoder failed for a reason of its own (memory...)
};

struct DecodeError {
    DecodeFailure failure = DecodeFailure::None;
    std::string detail;  // the decoder's own words, or empty
};

// One open file. Reads run on the thread that opened it.
class DecodedStream {
public:
    virtual ~DecodedStream() = default;
    virtual const DecodedFormat& format() const = 0;
    // Decodes up to `frames` frames of interleaved floats (format().channels
    // per frame) into `out`. Returns the frames written, 0 at the end of the
    // sound, or -1 when the data cannot be decoded (with *error filled).
    virtual int64_t read(float* out, uint32_t frames, DecodeError* error) = 0;
};

class AudioDecoders {
public:
    virtual ~AudioDecoders() = default;
    // Opens `size` bytes at `data` (1 to INT64_MAX: the caller has checked),
    // which stay untouched and readable while the stream lives. Null with *error filled when the file is refused.
    virtual std::unique_ptr<DecodedStream> open(const void* data, uint64_t size, DecodeError* error) = 0;
};

// The decoders of this build.
AudioDecoders& systemAudioDecoders();

}  // namespace cl::platform
