/*
 * Gives each input channel a left and right weight by its role, scales each side's weights to sum
 * to 1, then mixes interleaved frames into stereo with them. Mono and stereo files skip the
 * weights, and fold copies them directly.
 */
#include "sound/channel_fold.h"

#include <cstring>

namespace cl {
namespace {

constexpr float kSideOfCentre = 0.70710678f;  // 1/sqrt(2)

struct Weights {
    float left;
    float right;
};

// Centre and Unplaced fall through to the shared return, reaching both sides at 1/sqrt(2).
Weights weightsOf(platform::ChannelRole role) {
    using platform::ChannelRole;
    switch (role) {
        case ChannelRole::FrontLeft: return {1.0f, 0.0f};
        case ChannelRole::FrontRight: return {0.0f, 1.0f};
        case ChannelRole::SurroundLeft: return {kSideOfCentre, 0.0f};
        case ChannelRole::SurroundRight: return {0.0f, kSideOfCentre};
        case ChannelRole::LowFrequency: return {0.0f, 0.0f};
        case ChannelRole::Centre:
        case ChannelRole::Unplaced: break;
    }
    return {kSideOfCentre, kSideOfCentre};
}

// A side whose weights are all 0 keeps them at 0 rather than dividing by zero. For 5.1 (FL FR C
// LFE SL SR) the left weights 1, 0, 0.707, 0, 0.707, 0 sum to 2.414, so FL becomes 0.414 and C and
// SL each become 0.293.
void normalise(std::vector<float>& weights) {
    float sum = 0.0f;
    for (float weight : weights) sum += weight;
    if (sum > 0.0f) {
        for (float& weight : weights) weight /= sum;
    }
}

}  // namespace

ChannelFold::ChannelFold(const std::vector<platform::ChannelRole>& roles)
    : channels_(static_cast<uint32_t>(roles.size())), left_(roles.size()), right_(roles.size()) {
    for (size_t c = 0; c < roles.size(); ++c) {
        const Weights weights = weightsOf(roles[c]);
        left_[c] = weights.left;
        right_[c] = weights.right;
    }
    normalise(left_);
    normalise(right_);
}

void ChannelFold::fold(const float* interleaved, uint32_t frames, float* stereo) const {
    if (channels_ == 1) {
        // The single channel goes to both sides at full level, without the weights.
        for (uint32_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = interleaved[i];
        return;
    }
    if (channels_ == 2) {
        // Two channels are copied in file order, whatever their roles.
        std::memcpy(stereo, interleaved, static_cast<size_t>(frames) * 2 * sizeof(float));
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        // Channel c of frame i is at offset i * channels_ + c.
        const float* frame = interleaved + static_cast<size_t>(i) * channels_;
        float left = 0.0f;
        float right = 0.0f;
        for (uint32_t c = 0; c < channels_; ++c) {
            left += left_[c] * frame[c];
            right += right_[c] * frame[c];
        }
        stereo[2 * i] = left;
        stereo[2 * i + 1] = right;
    }
}

}  // namespace cl
