// What the Windows build's decoders rest on: the kind of file told from its
// first bytes, the length a WAV header claims, and where a speaker mask
// puts each channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/hostile_files.h"
#include "platform/channel_layouts.h"
#include "platform/sound_container.h"
#include "platform/wav_header.h"

namespace cl::test {
namespace {

using platform::ChannelRole;
using platform::SoundContainer;

TEST(SoundContainer, IsToldByTheFirstBytes) {
    struct Case {
        std::string bytes;
        SoundContainer expected;
    };
    const std::string id3 = std::string("ID3\x04\x00\x00\x00\x00\x00\x02", 10);  // a 2-byte tag
    const Case cases[] = {
        {std::string("RIFF\x24\x00\x00\x00WAVEfmt ", 16), SoundContainer::Wav},
        {std::string("RIFF\x24\x00\x00\x00AVI LIST", 16), SoundContainer::Unknown},
        {"fLaC\x00", SoundContainer::Flac},
        {"OggS\x00\x02", SoundContainer::Ogg},
        {id3 + "..\xFF\xFB\x90\x64", SoundContainer::Mp3},
        {id3 + "..fLaC", SoundContainer::Flac},         // a tagged FLAC stream
        {"\xFF\xFB\x90\x64", SoundContainer::Mp3},      // MPEG-1 layer III, 128 kbit/s, 44100 Hz
        {"\xFF\xF3\x48\xC4", SoundContainer::Mp3},      // MPEG-2 layer III
        {"\xFF\xFD\x90\x64", SoundContainer::Unknown},  // layer II
        {"\xFF\xFB\xF0\x64", SoundContainer::Unknown},  // bitrate index 15 is reserved
        {"\xFF\xFB\x9C\x64", SoundContainer::Unknown},  // sample rate index 3 is reserved
        {"\xFF\xF1\x50\x80", SoundContainer::Unknown},  // AAC in ADTS: layer bits 00
        {"RIF", SoundContainer::Unknown},
        {"", SoundContainer::Unknown},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::sniffSoundContainer(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.expected)
            << testing::PrintToString(c.bytes);
    }
}

TEST(WavHeader, ClaimsTheDataChunksFramesWhereverTheFileEnds) {
    using cltest::wavFile;
    auto claimed = [](const std::vector<uint8_t>& file) {
        return platform::wavClaimedFrames(file.data(), file.size());
    };
    EXPECT_EQ(claimed(wavFile(2, 48000, 16, 400, 400)), 100u);
    EXPECT_EQ(claimed(wavFile(2, 48000, 16, 400, 100)), 100u);  // cut short: the claim stands
    EXPECT_EQ(claimed(wavFile(1, 48000, 8, 0x80000000u, 64)), 0x80000000u);
    EXPECT_EQ(claimed(wavFile(2, 48000, 16, 0xFFFFFFFFu, 64)), std::nullopt);  // length never known
    EXPECT_EQ(claimed(wavFile(0, 48000, 16, 64, 64)), std::nullopt);           // no block size

    // A chunk of odd size before the data is padded to an even one.
    std::vector<uint8_t> listed = wavFile(2, 48000, 16, 40, 40);
    const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    listed.insert(listed.begin() + 36, std::begin(list), std::end(list));
    EXPECT_EQ(claimed(listed), 10u);

    // A chunk size that points past the file ends the walk, as does a file
    // with no data chunk.
    std::vector<uint8_t> wild = wavFile(2, 48000, 16, 40, 40);
    wild[16] = 0xFF, wild[17] = 0xFF, wild[18] = 0xFF, wild[19] = 0xFF;  // fmt chunk of 4 GiB
    EXPECT_EQ(claimed(wild), std::nullopt);
    std::vector<uint8_t> headerOnly = wavFile(2, 48000, 16, 40, 0);
    headerOnly.resize(36);
    EXPECT_EQ(claimed(headerOnly), std::nullopt);
}

TEST(WavHeader, GivesTheFmtChunksChannelsAndRateWhenItIsWhole) {
    using cltest::wavFile;
    auto fmt = [](const std::vector<uint8_t>& file) { return platform::wavFmt(file.data(), file.size()); };
    const std::optional<platform::WavFmt> stereo = fmt(wavFile(2, 44100, 16, 40, 40));
    ASSERT_TRUE(stereo);
    EXPECT_EQ(stereo->channels, 2u);
    EXPECT_EQ(stereo->frameRate, 44100u);
    EXPECT_EQ(fmt(wavFile(0, 48000, 16, 64, 64))->channels, 0u);
    EXPECT_EQ(fmt(wavFile(2, 0, 16, 64, 64))->frameRate, 0u);
    std::vector<uint8_t> cut = wavFile(2, 48000, 16, 40, 40);
    cut.resize(24);  // the fmt chunk's rate cut off
    EXPECT_EQ(fmt(cut), std::nullopt);
    const uint8_t notWav[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    EXPECT_EQ(platform::wavFmt(notWav, sizeof notWav), std::nullopt);
}

TEST(ChannelLayouts, ASpeakerMaskPlacesChannelsInTheOrderOfItsBits) {
    using R = ChannelRole;
    // 5.1 with side channels: FL FR FC LFE SL SR.
    EXPECT_EQ(
        platform::speakerMaskRoles(0x60F, 6),
        (std::vector<R>{R::FrontLeft, R::FrontRight, R::Centre, R::LowFrequency, R::SurroundLeft, R::SurroundRight}));
    EXPECT_EQ(platform::speakerMaskRoles(0x4, 1), std::vector<R>{R::Centre});
    // Bits past the named speakers place nothing.
    EXPECT_EQ(platform::speakerMaskRoles(0x80000003, 3), (std::vector<R>{R::FrontLeft, R::FrontRight, R::Unplaced}));
    // A mask of another channel count, or none, leaves the default order.
    EXPECT_EQ(platform::speakerMaskRoles(0x3, 6), platform::defaultChannelRoles(6, platform::ChannelOrder::Wave));
    EXPECT_EQ(platform::speakerMaskRoles(0, 2), (std::vector<R>{R::FrontLeft, R::FrontRight}));
    EXPECT_TRUE(platform::defaultChannelRoles(9, platform::ChannelOrder::Vorbis).empty());
}

}  // namespace
}  // namespace cl::test
