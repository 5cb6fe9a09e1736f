#pragma once
// How a decoded file's channels become the stereo frames of a sound.
//
// One channel is written to both sides and two are kept as they are, as
// loadfloat keeps them. Three or more are folded: each side is a weighted
// mean of the channels heard on it, with weight 1 for the front channel of
// that side, 1/sqrt(2) for a centre channel (or one whose place the file
// does not say) and for the surround channels of that side, and 0 for the
// low-frequency channel, whose bass the main channels already carry. The
// weights of each side are divided by their sum, so a file within full
// scale stays within full scale. A side no channel reaches is silent.
#include <cstdint>
#include <vector>

#include "platform/audio_decoder.h"

namespace cl {

class ChannelFold {
public:
    // roles: one per channel of the file (1 or more).
    explicit ChannelFold(const std::vector<platform::ChannelRole>& roles);

    // Writes `frames` stereo frames to `stereo` from as many frames of the
    // file's channels at `interleaved`.
    void fold(const float* interleaved, uint32_t frames, float* stereo) const;

private:
    uint32_t channels_;
    std::vector<float> left_;  // per channel
    std::vector<float> right_;
};

}  // namespace cl
