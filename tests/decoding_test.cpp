// loadencoded's logic against a scripted decoder: what a file's frames
// become, which checks run before anything is decoded or allocated, and the
// line of every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/engine_fixture.h"
#include "fakes/fake_decoder.h"
#include "sound/decoding.h"
#include "sound/loading.h"
#include "sound/sound_preparation.h"

namespace cl::test {
namespace {

using platform::ChannelRole;
using platform::DecodeFailure;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
const uint8_t kBytes[16] = {};  // what the game hands over; the fake reads none of it

// The largest sample buffer the engine asked for, in floats.
size_t largestSampleBuffer = 0;
int sampleBuffers = 0;
float* measuringAllocator(size_t count) {
    ++sampleBuffers;
    largestSampleBuffer = std::max(largestSampleBuffer, count);
    return allocateSamples(count);
}

class DecodingTest : public EngineTest {
protected:
    DecodingTest() {
        engine_.decoders = &decoders_;
        largestSampleBuffer = 0;
        sampleBuffers = 0;
        engine_.allocateSamples = measuringAllocator;
    }

    int32_t loadFile(const char* name = "file", float speed = 1.0f, float semitones = 0.0f, uint32_t bus = 0) {
        return loadEncoded(engine_, kBytes, sizeof kBytes, bus, speed, semitones, name);
    }

    std::vector<float> ramp(size_t count) {
        std::vector<float> values(count);
        for (size_t i = 0; i < count; ++i) values[i] = static_cast<float>(i) / static_cast<float>(count);
        return values;
    }

    FakeDecoders decoders_;
};

// The record a decoded file gives is the one loadfloat gives for the same
// samples at the same rate: the same source, the same conversion.
TEST_F(DecodingTest, LoadsAsLoadfloatWouldAtTheFilesRate) {
    openFake(48000);
    for (uint32_t channels : {1u, 2u}) {
        const std::vector<float> samples = ramp(441 * channels);
        decoders_.script(channels, 44100, samples);
        const int32_t decoded = loadFile("song", 2.0f, -3.0f, 2);
        const int32_t direct = loadFloat(engine_, samples.data(), static_cast<uint32_t>(samples.size()), channels,
                                         44100, 2, 2.0f, -3.0f, false, "song");
        ASSERT_GE(decoded, 0) << channels;
        ASSERT_GE(direct, 0) << channels;
        const SoundRecord& a = *engine_.sounds.lookupSound(decoded);
        const SoundRecord& b = *engine_.sounds.lookupSound(direct);
        ASSERT_EQ(a.sourceSampleCount, 882u) << channels;
        EXPECT_EQ(std::vector<float>(a.sourceData, a.sourceData + a.sourceSampleCount),
                  std::vector<float>(b.sourceData, b.sourceData + b.sourceSampleCount))
            << channels;
        EXPECT_EQ(a.sourceFrameRate, 44100u);
        EXPECT_EQ(a.frameRate, b.frameRate);
        ASSERT_EQ(a.sampleCount.load(), b.sampleCount.load());
        EXPECT_EQ(std::vector<float>(a.data.load(), a.dataEnd.load()),
                  std::vector<float>(b.data.load(), b.dataEnd.load()));
        EXPECT_EQ(a.bus, 2u);
        EXPECT_EQ(a.rateFactor, b.rateFactor);
        EXPECT_STREQ(a.name, "song");
    }
    EXPECT_TRUE(log_.takeBodies().empty());
}

TEST_F(DecodingTest, ArgumentsAreCheckedFirstWithLoadfloatsLines) {
    struct Case {
        const void* data;
        uint64_t bytes;
        uint32_t bus;
        float speed;
        float semitones;
        const char* line;
    } cases[] = {
        {kBytes, 16, 4, 1.0f, 0.0f, "Invalid bus 4 (must be less than 4)"},
        {nullptr, 0, 4, kNaN, 0.0f, "Invalid bus 4 (must be less than 4)"},
        {kBytes, 16, 0, 0.0f, 0.0f, "Invalid speed 0.000000 (must be strictly positive)"},
        {kBytes, 16, 0, kNaN, 0.0f, "Invalid speed nan (must be strictly positive)"},
        {kBytes, 16, 0, 1.0f, kInf, "Invalid semitones inf (must not be infinite)"},
        {kBytes, 16, 0, 2048.0f, 0.0f, "Invalid rate factor 2048 (speed * 2^(semitones/12) must be in [1/1024, 1024])"},
        {nullptr, 16, 0, 1.0f, 0.0f, "Invalid encoded data (data is null)"},
        {kBytes, 0, 0, 1.0f, 0.0f, "Invalid encoded data (byteCount 0 must be 1 to 9223372036854775807)"},
        {kBytes, UINT64_MAX, 0, 1.0f, 0.0f,
         "Invalid encoded data (byteCount 18446744073709551615 must be 1 to 9223372036854775807)"},
    };
    decoders_.script(2, 48000, ramp(8));
    for (const Case& c : cases) {
        EXPECT_EQ(loadEncoded(engine_, c.data, c.bytes, c.bus, c.speed, c.semitones, "x"), -1) << c.line;
        EXPECT_EQ(log_.takeBodies(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(decoders_.opens, 0);
    EXPECT_EQ(engine_.sounds.soundCount(), 0u);
}

// A header is believed only as far as the limits allow: what it claims is
// refused from its figures, before a sample is decoded or a buffer the size
// of the sound allocated.
TEST_F(DecodingTest, HeaderFiguresAreRefusedBeforeAnythingIsDecoded) {
    struct Case {
        uint32_t channels;
        uint32_t rate;
        uint64_t frames;
        float speed;
        const char* line;
    } cases[] = {
        {0, 48000, 10, 1.0f, "Failed to decode sound [file] (unsupported channel count 0 (1 to 8))"},
        {9, 48000, 10, 1.0f, "Failed to decode sound [file] (unsupported channel count 9 (1 to 8))"},
        {2, 0, 10, 1.0f, "Failed to decode sound [file] (unsupported sample rate 0 Hz (1 to 768000))"},
        {2, 1000000000, 10, 1.0f,
         "Failed to decode sound [file] (unsupported sample rate 1000000000 Hz (1 to 768000))"},
        {2, 48000, uint64_t{1} << 31, 1.0f,
         "Failed to decode sound [file] (too long: 2147483648 frames, at most 2147483646)"},
        {1, 48000, UINT64_MAX - 1, 1.0f,
         "Failed to decode sound [file] (too long: 18446744073709551614 frames, at most 2147483646)"},
        // Within the frames a sound holds, beyond them once slowed down:
        // loadfloat's refusal, in its words.
        {2, 1, 44, 1.0f / 1024,
         "Failed to load sound [file] (44 frames at 1 Hz would become 2162688000 at 49152000 Hz, more than "
         "2147483646)"},
        {2, 48000, 1, 2.0f, "Failed to load sound [file] (1 frame at 48000 Hz would become none at 24000 Hz)"},
    };
    for (const Case& c : cases) {
        decoders_.script(1, 48000, ramp(64));
        decoders_.format.channels = c.channels;
        decoders_.format.frameRate = c.rate;
        decoders_.format.frames = c.frames;
        EXPECT_EQ(loadFile("file", c.speed), -1) << c.line;
        EXPECT_EQ(log_.takeBodies(), std::vector<std::string>{c.line});
    }
    EXPECT_EQ(decoders_.framesRead, 0u);
    EXPECT_EQ(sampleBuffers, 0);
    EXPECT_EQ(engine_.sounds.soundCount(), 0u);
}

TEST_F(DecodingTest, FilesTheDecoderRefusesSayWhatWasWrong) {
    struct Case {
        DecodeFailure failure;
        const char* detail;
        const char* reason;
    } cases[] = {
        {DecodeFailure::UnknownFormat, "", "unknown format"},
        {DecodeFailure::UnknownFormat, "AIFF", "unknown format: AIFF"},
        {DecodeFailure::UnsupportedEncoding, "WAV IMA ADPCM", "unsupported encoding: WAV IMA ADPCM"},
        {DecodeFailure::MalformedData, "No 'data' chunk marker.", "malformed data: No 'data' chunk marker."},
        {DecodeFailure::NoDecoder, "", "this build has no decoder"},
        {DecodeFailure::SystemError, "out of memory", "the decoder failed: out of memory"},
    };
    for (const Case& c : cases) {
        decoders_.openError = {c.failure, c.detail};
        EXPECT_EQ(loadFile(nullptr), -1);
        EXPECT_EQ(log_.takeBodies(),
                  std::vector<std::string>{std::string("Failed to decode sound [<unknown>] (") + c.reason + ")"});
    }
    EXPECT_EQ(engine_.sounds.soundCount(), 0u);
}

// Cut short or broken mid-way: refused, and the frames decoded so far are
// freed (the sanitizer reports a leak).
TEST_F(DecodingTest, TruncatedOrBrokenDataIsRefused) {
    decoders_.script(2, 48000, ramp(2 * 600));
    decoders_.format.frames = 1000;
    EXPECT_EQ(loadFile(), -1);
    EXPECT_EQ(log_.takeBodies(),
              std::vector<std::string>{"Failed to decode sound [file] (truncated data: 600 of 1000 frames)"});

    // More data than the header said: samples of another size than it
    // gave, or a count that cannot be trusted.
    decoders_.script(2, 48000, ramp(2 * 1200));
    decoders_.format.frames = 600;
    EXPECT_EQ(loadFile(), -1);
    EXPECT_EQ(
        log_.takeBodies(),
        std::vector<std::string>{"Failed to decode sound [file] (malformed data: more frames than the header's 600)"});

    decoders_.script(2, 48000, ramp(2 * 9000));
    decoders_.failAfterFrames = 5000;  // beyond the first chunk
    EXPECT_EQ(loadFile(), -1);
    EXPECT_EQ(log_.takeBodies(),
              std::vector<std::string>{"Failed to decode sound [file] (malformed data after frame 5000: bad block)"});
    EXPECT_EQ(engine_.sounds.soundCount(), 0u);
}

// A header that claims more than the file holds costs what the file holds:
// the buffer grows with the frames decoded, not with the claim.
TEST_F(DecodingTest, ALyingHeaderCostsOnlyWhatTheFileHolds) {
    decoders_.script(2, 48000, ramp(2 * 10));
    decoders_.format.frames = uint64_t{1} << 30;  // 8 GiB of stereo floats
    EXPECT_EQ(loadFile(), -1);
    EXPECT_EQ(log_.takeBodies(),
              std::vector<std::string>{"Failed to decode sound [file] (truncated data: 10 of 1073741824 frames)"});
    EXPECT_LE(largestSampleBuffer, size_t{2} << 20);  // at most 8 MiB
}

// Without a length in its headers a file is decoded to its end, and
// refused as soon as it outgrows what a sound may hold.
TEST_F(DecodingTest, AFileOfUnknownLengthEndsWhereItsDataEnds) {
    decoders_.script(2, 48000, ramp(2 * 5000));
    decoders_.format.frames = platform::kUnknownFrameCount;
    const int32_t id = loadFile();
    ASSERT_GE(id, 0);
    EXPECT_EQ(engine_.sounds.lookupSound(id)->sourceSampleCount, 10000u);

    // 1 Hz slowed 1024 times at 48000: 43 frames fit, the 44th does not.
    decoders_.script(2, 1, ramp(2 * 100));
    decoders_.format.frames = platform::kUnknownFrameCount;
    decoders_.framesRead = 0;
    EXPECT_EQ(loadFile("file", 1.0f / 1024), -1);
    EXPECT_EQ(log_.takeBodies(),
              std::vector<std::string>{"Failed to decode sound [file] (too long: more than 43 frames at 1 Hz)"});
    EXPECT_EQ(decoders_.framesRead, 44u);
    EXPECT_NO_THROW(checkPreparedSize(engine_, 43, 1, 1.0f / 1024, 0.0f));
    EXPECT_THROW(checkPreparedSize(engine_, 44, 1, 1.0f / 1024, 0.0f), std::runtime_error);
}

TEST_F(DecodingTest, ReadsInBoundedChunks) {
    decoders_.script(8, 48000, std::vector<float>(8 * 20000, 0.5f));
    decoders_.format.roles.assign(8, ChannelRole::Centre);
    ASSERT_GE(loadFile(), 0);
    EXPECT_EQ(decoders_.largestRead, 4096u);
}

// The fold of three or more channels, one channel at a time: each side is a
// weighted mean (front 1, centre and surround 1/sqrt(2), LFE 0).
TEST_F(DecodingTest, ManyChannelsFoldToStereoByTheirRoles) {
    const std::vector<ChannelRole> roles = {ChannelRole::FrontLeft,    ChannelRole::FrontRight,
                                            ChannelRole::Centre,       ChannelRole::LowFrequency,
                                            ChannelRole::SurroundLeft, ChannelRole::SurroundRight};
    const float side = 1.0f / (1.0f + 2.0f * 0.70710678f);  // front weight over the side's sum
    const float near = 0.70710678f * side;
    const float expected[6][2] = {{side, 0}, {0, side}, {near, near}, {0, 0}, {near, 0}, {0, near}};
    // Frame c holds 1 in channel c; frame 6 holds 1 everywhere.
    std::vector<float> frames(7 * 6, 0.0f);
    for (size_t c = 0; c < 6; ++c) frames[c * 6 + c] = 1.0f;
    for (size_t c = 0; c < 6; ++c) frames[36 + c] = 1.0f;
    decoders_.script(6, 48000, frames);
    decoders_.format.roles = roles;
    const int32_t id = loadFile();
    ASSERT_GE(id, 0);
    const float* stereo = engine_.sounds.lookupSound(id)->sourceData;
    for (size_t c = 0; c < 6; ++c) {
        EXPECT_NEAR(stereo[2 * c], expected[c][0], 1e-6f) << "channel " << c;
        EXPECT_NEAR(stereo[2 * c + 1], expected[c][1], 1e-6f) << "channel " << c;
    }
    EXPECT_NEAR(stereo[12], 1.0f, 1e-6f);  // full scale stays full scale
    EXPECT_NEAR(stereo[13], 1.0f, 1e-6f);

    // A channel whose place is unknown is heard as a centre.
    decoders_.script(3, 48000, {0.0f, 0.0f, 1.0f});
    decoders_.format.roles = {ChannelRole::FrontLeft, ChannelRole::FrontRight, ChannelRole::Unplaced};
    const SoundRecord& three = *engine_.sounds.lookupSound(loadFile());
    const float centre = 0.70710678f / 1.70710678f;
    EXPECT_NEAR(three.sourceData[0], centre, 1e-6f);
    EXPECT_NEAR(three.sourceData[1], centre, 1e-6f);
}

TEST_F(DecodingTest, AFailedAllocationIsLoadfloatsLine) {
    decoders_.script(2, 48000, ramp(64));
    engine_.allocateSamples = [](size_t) -> float* { return nullptr; };
    EXPECT_EQ(loadFile("big"), -1);
    EXPECT_EQ(log_.takeBodies(), std::vector<std::string>{"Failed to load sound [big] (Pointer was null)"});
}

}  // namespace
}  // namespace cl::test
