#pragma once
// Where each channel of a decoded file plays, from what the file (or its
// format's convention) says, for the fold to stereo.
#include <cstdint>
#include <vector>

#include "platform/audio_decoder.h"

namespace cl::platform {

// The order a format stores 1 to 8 channels in when the file names none.
enum class ChannelOrder : uint8_t {
    Wave,    // WAV and FLAC: WAVE_FORMAT_EXTENSIBLE's default masks
    Vorbis,  // Ogg Vorbis and Ogg Opus (mapping family 1)
};

// One role per channel; empty outside 1 to 8 channels.
std::vector<ChannelRole> defaultChannelRoles(uint32_t channels, ChannelOrder order);

// The roles a speaker mask (SPEAKER_FRONT_LEFT = 0x1 ... as WAVE_FORMAT_
// EXTENSIBLE and Media Foundation give it) assigns, channel by channel in
// the order of its bits. A mask of the wrong number of bits is no guide:
// the default order is used.
std::vector<ChannelRole> speakerMaskRoles(uint32_t mask, uint32_t channels);

}  // namespace cl::platform
