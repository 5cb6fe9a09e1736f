/*
 * Maps each channel of a sound with 1 to 8 channels to a playing role. The role comes either from
 * a fixed order per format or from a speaker mask's set bits, taken from low to high. A mask whose
 * bit count differs from the channel count falls back to the Wave order.
 */
#include "platform/channel_layouts.h"

#include <bit>

namespace cl::platform {

std::vector<ChannelRole> defaultChannelRoles(uint32_t channels, ChannelOrder order) {
    using R = ChannelRole;
    constexpr R L = R::FrontLeft, Rt = R::FrontRight, C = R::Centre, Lfe = R::LowFrequency, SL = R::SurroundLeft,
                SR = R::SurroundRight;
    // Row n holds the roles for n + 1 channels, in the order a file of that format stores them.
    static const std::vector<R> wave[] = {
        {C},
        {L, Rt},
        {L, Rt, C},
        {L, Rt, SL, SR},
        {L, Rt, C, SL, SR},
        {L, Rt, C, Lfe, SL, SR},
        {L, Rt, C, Lfe, C, SL, SR},  // the back centre folds as a centre
        {L, Rt, C, Lfe, SL, SR, SL, SR},
    };
    static const std::vector<R> vorbis[] = {
        {C},
        {L, Rt},
        {L, C, Rt},
        {L, Rt, SL, SR},
        {L, C, Rt, SL, SR},
        {L, C, Rt, SL, SR, Lfe},
        {L, C, Rt, SL, SR, C, Lfe},
        {L, C, Rt, SL, SR, SL, SR, Lfe},
    };
    // Zero channels, or more than eight, gives an empty list. The tables are indexed by channels -
    // 1, so 6 channels in Vorbis order gives FrontLeft, Centre, FrontRight, SurroundLeft,
    // SurroundRight, LowFrequency.
    if (channels < 1 || channels > 8) return {};
    return order == ChannelOrder::Vorbis ? vorbis[channels - 1] : wave[channels - 1];
}

std::vector<ChannelRole> speakerMaskRoles(uint32_t mask, uint32_t channels) {
    if (std::popcount(mask) != static_cast<int>(channels)) return defaultChannelRoles(channels, ChannelOrder::Wave);
    using R = ChannelRole;
    // By bit: FL FR FC LFE BL BR FLC FRC BC SL SR TC TFL TFC TFR TBL TBC TBR.
    constexpr R kBitRoles[18] = {R::FrontLeft,     R::FrontRight, R::Centre,       R::LowFrequency, R::SurroundLeft,
                                 R::SurroundRight, R::FrontLeft,  R::FrontRight,   R::Centre,       R::SurroundLeft,
                                 R::SurroundRight, R::Centre,     R::SurroundLeft, R::Centre,       R::SurroundRight,
                                 R::SurroundLeft,  R::Centre,     R::SurroundRight};
    std::vector<ChannelRole> roles;
    // Bits are walked from low to high, so mask 0x3F with 6 channels yields FrontLeft, FrontRight,
    // Centre, LowFrequency, SurroundLeft, SurroundRight. Set bits from 18 up become Unplaced.
    for (uint32_t bit = 0; bit < 32 && roles.size() < channels; ++bit) {
        if ((mask & (uint32_t{1} << bit)) != 0) roles.push_back(bit < 18 ? kBitRoles[bit] : R::Unplaced);
    }
    return roles;
}

}  // namespace cl::platform
