// loadencoded through the build's real decoders, on files that
// tests/decode_files/make_decode_files.py encodes from a generated signal:
// lossless files give the signal back exactly, lossy ones within a stated
// error with their click where the signal has it (the encoders' start delay
// taken out), and files of six channels fold by where each channel plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "fakes/engine_fixture.h"
#include "sound/decoding.h"
#include "sound/sound_record.h"

namespace cl::test {
namespace {

const std::string kFiles = CANTRELLE_DECODE_FILES;
constexpr uint32_t kToneFrame = 9600;

std::vector<uint8_t> readBytes(const std::string& name) {
    std::ifstream in(kFiles + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing test file " << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The generated signal as floats (16-bit values / 32768), interleaved.
std::vector<float> signal(const std::string& raw) {
    const std::vector<uint8_t> bytes = readBytes(raw);
    std::vector<float> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        const auto value = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
        samples[i] = static_cast<float>(value) / 32768.0f;
    }
    return samples;
}

// The stereo signal a file should load as (mono written to both sides).
std::vector<float> expectedStereo(const std::string& raw) {
    std::vector<float> samples = signal(raw);
    if (raw != "mono.raw") return samples;
    std::vector<float> stereo(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
    return stereo;
}

// The first frame from which the left side reaches half the click's height:
// where the click starts, to within the few frames its rise takes.
int64_t clickOnset(const float* stereo, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(stereo[2 * i]) >= 0.375f) return static_cast<int64_t>(i);
    }
    return -1;
}

// Signal over error, in dB, of one side over the tone (away from its ends).
double snrDb(const float* decoded, const std::vector<float>& expected, int side) {
    double power = 0;
    double error = 0;
    const size_t frames = expected.size() / 2;
    for (size_t i = kToneFrame + 1000; i + 1000 < frames; ++i) {
        const double want = expected[2 * i + side];
        const double diff = decoded[2 * i + side] - want;
        power += want * want;
        error += diff * diff;
    }
    return 10.0 * std::log10(power / std::max(error, 1e-30));
}

class DecodingFilesTest : public EngineTest {
protected:
    // Decodes a file at the null output's 48000 Hz, where nothing is
    // resampled: the record's samples are the decoder's frames.
    const SoundRecord* load(const std::string& name) {
        const std::vector<uint8_t> bytes = readBytes(name);
        const int32_t id = loadEncoded(engine_, bytes.data(), bytes.size(), 0, 1.0f, 0.0f, name.c_str());
        EXPECT_TRUE(log_.takeBodies().empty()) << name;
        if (id < 0) return nullptr;
        const SoundRecord* record = engine_.sounds.lookupSound(id);
        EXPECT_EQ(record->sourceFrameRate, 48000u) << name;
        return record;
    }
};

struct LosslessCase {
    const char* file;
    const char* raw;
};

class Lossless : public DecodingFilesTest, public testing::WithParamInterface<LosslessCase> {};

TEST_P(Lossless, GivesTheSignalBackExactly) {
    const SoundRecord* record = load(GetParam().file);
    ASSERT_NE(record, nullptr);
    const std::vector<float> expected = expectedStereo(GetParam().raw);
    ASSERT_EQ(record->sourceSampleCount, expected.size());
    size_t differing = 0;
    for (size_t i = 0; i < expected.size(); ++i) differing += record->sourceData[i] != expected[i];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Lossless,
    testing::Values(LosslessCase{"pcm8.wav", "stereo.raw"}, LosslessCase{"pcm16.wav", "stereo.raw"},
                    LosslessCase{"pcm24.wav", "stereo.raw"}, LosslessCase{"pcm32.wav", "stereo.raw"},
                    LosslessCase{"float32.wav", "stereo.raw"}, LosslessCase{"float64.wav", "stereo.raw"},
                    LosslessCase{"extensible24.wav", "stereo.raw"},
                    LosslessCase{"extensible_float32.wav", "stereo.raw"}, LosslessCase{"mono16.wav", "mono.raw"},
                    LosslessCase{"stereo.flac", "stereo.raw"}),
    [](const testing::TestParamInfo<LosslessCase>& info) {
        std::string name = info.param.file;
        for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// Lossy files: the sides in place, the tone within the stated error, and the
// click where the signal has it, so the encoder's start delay (MP3's
// encoder delay and padding, Opus's pre-skip) is gone.
struct LossyCase {
    const char* file;
    const char* raw;
    double minSnrDb;  // on each side, over the tone
};

class Lossy : public DecodingFilesTest, public testing::WithParamInterface<LossyCase> {};

void expectLossyMatch(const SoundRecord* record, const LossyCase& c) {
    ASSERT_NE(record, nullptr) << c.file;
    const std::vector<float> expected = expectedStereo(c.raw);
    ASSERT_EQ(record->sourceSampleCount, expected.size()) << c.file << ": the delay and padding are taken out";
    const size_t frames = expected.size() / 2;
    EXPECT_NEAR(clickOnset(record->sourceData, frames), clickOnset(expected.data(), frames), 2) << c.file;
    EXPECT_GE(snrDb(record->sourceData, expected, 0), c.minSnrDb) << c.file;
    EXPECT_GE(snrDb(record->sourceData, expected, 1), c.minSnrDb) << c.file;
}

TEST_P(Lossy, KeepsTheSignalAndWhereItsClickStarts) { expectLossyMatch(load(GetParam().file), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Files, Lossy,
                         testing::Values(LossyCase{"stereo.ogg", "stereo.raw", 30.0},
                                         LossyCase{"stereo.opus", "stereo.raw", 30.0},
                                         LossyCase{"stereo.mp3", "stereo.raw", 30.0},
                                         LossyCase{"mono.mp3", "mono.raw", 20.0}),
                         [](const testing::TestParamInfo<LossyCase>& info) {
                             std::string name = info.param.file;
                             for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// How much of a tone of `hertz` one side holds: its amplitude, by
// correlation over whole periods of the signal's middle.
double toneAmplitude(const float* stereo, size_t frames, int side, double hertz) {
    double re = 0;
    double im = 0;
    const size_t from = frames / 4;
    const size_t count = frames / 2;
    for (size_t i = from; i < from + count; ++i) {
        const double phase = 2 * std::numbers::pi * hertz * static_cast<double>(i) / 48000.0;
        re += stereo[2 * i + side] * std::cos(phase);
        im += stereo[2 * i + side] * std::sin(phase);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(count);
}

// Six channels (FL FR FC LFE BL BR, tones of 300 to 1800 Hz at 0.125),
// whatever order the format stores them in: each side holds its front at
// 0.125 / (1 + 2 / sqrt(2)), the centre and its own surround at 1 / sqrt(2)
// of that, and nothing of the LFE or the other side.
void expectSixChannelFold(const SoundRecord* record, const char* file) {
    ASSERT_NE(record, nullptr) << file;
    const double front = 0.125 / (1.0 + 2.0 * 0.70710678);
    const double near = 0.70710678 * front;
    //                          FL     FR     FC    LFE  BL    BR
    const double left[6] = {front, 0, near, 0, near, 0};
    const double right[6] = {0, front, near, 0, 0, near};
    const size_t frames = record->sourceSampleCount / 2;
    for (int c = 0; c < 6; ++c) {
        const double hertz = 300.0 * (c + 1);
        EXPECT_NEAR(toneAmplitude(record->sourceData, frames, 0, hertz), left[c], 0.004)
            << file << ": channel " << c << " on the left";
        EXPECT_NEAR(toneAmplitude(record->sourceData, frames, 1, hertz), right[c], 0.004)
            << file << ": channel " << c << " on the right";
    }
}

TEST_F(DecodingFilesTest, SixChannelsFoldByWhereEachPlays) {
    for (const char* file : {"six16.wav", "six.flac", "six.ogg", "six.opus"}) expectSixChannelFold(load(file), file);
}

// An Ogg file of another codec than Vorbis or Opus is refused as such.
TEST_F(DecodingFilesTest, AnOggFileOfAnotherCodecIsRefusedAsSuch) {
    std::vector<uint8_t> flacInOgg = readBytes("stereo.ogg");
    std::memcpy(flacInOgg.data() + 28,
                "\x7f"
                "FLAC\x01",
                6);
    EXPECT_EQ(loadEncoded(engine_, flacInOgg.data(), flacInOgg.size(), 0, 1.0f, 0.0f, "x"), -1);
    EXPECT_EQ(log_.takeBodies(),
              std::vector<std::string>{
                  "Failed to decode sound [x] (unsupported encoding: an Ogg stream of neither Vorbis nor Opus)"});
}

TEST_F(DecodingFilesTest, TheExtensibleFilesAreExtensible) {
    for (const char* file : {"extensible24.wav", "extensible_float32.wav", "six16.wav"}) {
        const std::vector<uint8_t> bytes = readBytes(file);
        ASSERT_GT(bytes.size(), 22u);
        EXPECT_EQ(bytes[20] | (bytes[21] << 8), 0xFFFE) << file;  // WAVE_FORMAT_EXTENSIBLE
    }
}

}  // namespace
}  // namespace cl::test
