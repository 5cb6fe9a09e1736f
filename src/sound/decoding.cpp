#include "sound/decoding.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "sound/channel_fold.h"
#include "sound/load_checks.h"
#include "sound/sample_memory.h"
#include "sound/sound_preparation.h"
#include "sound/sound_record.h"

namespace cl {
namespace {

using platform::DecodeError;
using platform::DecodeFailure;
using platform::kUnknownFrameCount;

// Frames asked of the decoder at a time: 128 KiB of floats at 8 channels.
constexpr uint32_t kChunkFrames = 4096;
// The first stereo buffer holds this much of a file whose length is known
// (8 MiB); it grows by doubling, so a header that claims more than the
// file holds costs no more than what the file decodes to.
constexpr uint64_t kFirstCapacityFrames = uint64_t{1} << 20;

// A refusal with the words of its line.
class DecodeRefusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void refuse(const char* format, ...) {
    char reason[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    throw DecodeRefusal(reason);
}

void logDecodeFailure(SoundState& engine, const char* name, const char* reason) {
    engine.log.message(3, "[CL] [tid=%4x] Failed to decode sound [%s] (%s)\n", tid(), name ? name : kUnknownName,
                       reason);
}

[[noreturn]] void refuseOpen(const DecodeError& error) {
    const char* detail = error.detail.c_str();
    switch (error.failure) {
        case DecodeFailure::UnknownFormat:
            if (error.detail.empty()) refuse("unknown format");
            refuse("unknown format: %s", detail);
        case DecodeFailure::UnsupportedEncoding: refuse("unsupported encoding: %s", detail);
        case DecodeFailure::NoDecoder: refuse("this build has no decoder");
        case DecodeFailure::SystemError: refuse("the decoder failed: %s", detail);
        case DecodeFailure::MalformedData:
        case DecodeFailure::None: break;
    }
    refuse("malformed data: %s", detail);
}

struct SamplesDeleter {
    void operator()(float* samples) const { freeSamples(samples); }
};
using OwnedSamples = std::unique_ptr<float, SamplesDeleter>;

// Stereo frames, in a buffer of allocateSamples that grows as the decoder
// delivers and is handed to the sound record at the end.
class StereoFrames {
public:
    StereoFrames(SoundState& engine, uint64_t capacity) : capacity_(capacity) {
        samples_ = engine.allocateSamples(2 * capacity);
        if (samples_ == nullptr) throw std::runtime_error("Pointer was null");
    }
    ~StereoFrames() { freeSamples(samples_); }
    StereoFrames(const StereoFrames&) = delete;
    StereoFrames& operator=(const StereoFrames&) = delete;

    // Room for `more` frames after the ones held, within `limit` in all.
    float* reserve(uint64_t more, uint64_t limit) {
        if (frames_ + more > capacity_) {
            uint64_t grown = capacity_ * 2 > frames_ + more ? capacity_ * 2 : frames_ + more;
            if (grown > limit) grown = limit;
            resize(grown);
        }
        return samples_ + 2 * frames_;
    }
    void added(uint64_t frames) { frames_ += frames; }
    uint64_t frames() const { return frames_; }

    // The buffer cut to the frames held.
    OwnedSamples release() {
        if (capacity_ != frames_) resize(frames_);
        OwnedSamples samples(samples_);
        samples_ = nullptr;
        return samples;
    }

private:
    void resize(uint64_t capacity) {
        float* resized = resizeSamples(samples_, 2 * capacity);
        if (resized == nullptr) throw std::runtime_error("Pointer was null");
        samples_ = resized;
        capacity_ = capacity;
    }

    float* samples_ = nullptr;
    uint64_t capacity_ = 0;
    uint64_t frames_ = 0;
};

// What the headers say, checked before anything the size of the sound is
// allocated. Returns the most frames the sound may hold.
uint64_t checkFormat(SoundState& engine, const platform::DecodedFormat& format, float speed, float semitones) {
    if (format.channels == 0 || format.channels > kMaxDecodedChannels) {
        refuse("unsupported channel count %" PRIu32 " (1 to %" PRIu32 ")", format.channels, kMaxDecodedChannels);
    }
    if (format.frameRate == 0 || format.frameRate > kMaxDecodedFrameRate) {
        refuse("unsupported sample rate %" PRIu32 " Hz (1 to %" PRIu32 ")", format.frameRate, kMaxDecodedFrameRate);
    }
    if (format.frames != kUnknownFrameCount) {
        if (format.frames > kMaxPreparedFrames) {
            refuse("too long: %" PRIu64 " frames, at most %" PRIu64, format.frames, kMaxPreparedFrames);
        }
        // The size limits of loadfloat, with its words (a runtime_error, not
        // a decoding refusal).
        checkPreparedSize(engine, format.frames, format.frameRate, speed, semitones);
        return format.frames;
    }
    return maxSourceFrames(engine, format.frameRate, speed, semitones);
}

// Decodes the whole stream into stereo frames at the file's rate.
OwnedSamples decodeAll(SoundState& engine, platform::DecodedStream& stream, float speed, float semitones,
                       uint32_t* sampleCount) {
    const platform::DecodedFormat& format = stream.format();
    const uint64_t limit = checkFormat(engine, format, speed, semitones);
    const bool known = format.frames != kUnknownFrameCount;
    std::vector<platform::ChannelRole> roles = format.roles;
    roles.resize(format.channels, platform::ChannelRole::Unplaced);  // a decoder that named too few
    const ChannelFold fold(roles);

    StereoFrames stereo(engine, limit < kFirstCapacityFrames ? limit : kFirstCapacityFrames);
    std::vector<float> chunk(static_cast<size_t>(kChunkFrames) * format.channels);
    for (;;) {
        // A file of unknown length is asked for one frame past the limit, to
        // tell one that ends there from one that goes on.
        const uint64_t wanted = (known ? limit : limit + 1) - stereo.frames();
        if (wanted == 0) break;
        const auto frames = static_cast<uint32_t>(wanted < kChunkFrames ? wanted : kChunkFrames);
        DecodeError error;
        const int64_t got = stream.read(chunk.data(), frames, &error);
        if (got < 0 || got > frames) {
            refuse("malformed data after frame %" PRIu64 ": %s", stereo.frames(), error.detail.c_str());
        }
        if (got == 0) break;
        if (!known && stereo.frames() + static_cast<uint64_t>(got) > limit) {
            refuse("too long: more than %" PRIu64 " frames at %" PRIu32 " Hz", limit, format.frameRate);
        }
        fold.fold(chunk.data(), static_cast<uint32_t>(got), stereo.reserve(static_cast<uint64_t>(got), limit));
        stereo.added(static_cast<uint64_t>(got));
    }
    if (known && stereo.frames() < format.frames) {
        refuse("truncated data: %" PRIu64 " of %" PRIu64 " frames", stereo.frames(), format.frames);
    }
    if (known) {
        // A decoder that has more to give than the header said disagrees
        // with it about the samples' size or count: neither can be trusted.
        DecodeError error;
        if (stream.read(chunk.data(), 1, &error) != 0) {
            refuse("malformed data: more frames than the header's %" PRIu64, format.frames);
        }
    }
    // Within kMaxPreparedFrames: two floats a frame fit a u32 count.
    *sampleCount = static_cast<uint32_t>(2 * stereo.frames());
    return stereo.release();
}

}  // namespace

int32_t loadEncoded(SoundState& engine, const void* data, uint64_t byteCount, uint32_t bus, float speed,
                    float semitones, const char* name) {
    if (!busValid(engine, bus)) return -1;
    if (!speedAndPitchValid(engine, speed, semitones)) return -1;
    if (data == nullptr) {
        engine.log.message(3, "[CL] [tid=%4x] Invalid encoded data (data is null)\n", tid());
        return -1;
    }
    if (byteCount == 0 || byteCount > kMaxEncodedBytes) {
        // 64-bit figures go through snprintf, whose format every build checks alike.
        char counts[64];
        std::snprintf(counts, sizeof counts, "%" PRIu64 " must be 1 to %" PRIu64, byteCount, kMaxEncodedBytes);
        engine.log.message(3, "[CL] [tid=%4x] Invalid encoded data (byteCount %s)\n", tid(), counts);
        return -1;
    }

    try {
        DecodeError error;
        std::unique_ptr<platform::DecodedStream> stream = engine.decoders->open(data, byteCount, &error);
        if (stream == nullptr) refuseOpen(error);
        uint32_t sampleCount = 0;
        OwnedSamples stereo = decodeAll(engine, *stream, speed, semitones, &sampleCount);
        const uint32_t frameRate = stream->format().frameRate;
        stream.reset();  // the decoder's memory goes before the sound is prepared

        auto record = std::make_unique<SoundRecord>();
        AddRefusal refusal = AddRefusal::None;
        int32_t id = -1;
        {
            // As loadfloat: no output-rate change between preparing the
            // samples and entering the table.
            std::shared_lock<std::shared_mutex> formatStable(engine.formatLock);
            adoptSoundRecord(engine, *record, stereo.release(), sampleCount, frameRate, bus, speed, semitones, name);
            id = engine.sounds.addSound(record, refusal);  // a refused record is freed with `record`
        }
        logAddRefusal(engine.log, refusal);  // with no lock held: a log receiver may load
        return id;
    } catch (const DecodeRefusal& refusal) {
        logDecodeFailure(engine, name, refusal.what());
    } catch (const std::exception& error) {
        logPreparationFailure(engine, name, error);
    } catch (...) {
        logLoadFailure(engine, name, "unknown error");
    }
    return -1;
}

}  // namespace cl
