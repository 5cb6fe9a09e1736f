#pragma once
// A scripted platform decoder: every file it opens is the one the test
// describes (its header figures, its frames, where its data breaks), and it
// counts what the logic above asked of it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio_decoder.h"

namespace cl::test {

class FakeDecoders final : public platform::AudioDecoders {
public:
    // What the next open reports.
    platform::DecodeError openError;  // failure None: the open succeeds
    platform::DecodedFormat format;
    std::vector<float> samples;    // interleaved, format.channels per frame
    int64_t failAfterFrames = -1;  // a read past this frame reports malformed data
    uint32_t largestRead = 0;      // the most frames one read asked for
    int opens = 0;
    uint64_t framesRead = 0;

    // A file of `channels` channels at `rate` whose header tells its length.
    void script(uint32_t channels, uint32_t rate, std::vector<float> interleaved) {
        format.channels = channels;
        format.frameRate = rate;
        format.frames = interleaved.size() / channels;
        format.roles.clear();
        if (channels == 1) format.roles = {platform::ChannelRole::Centre};
        if (channels == 2) format.roles = {platform::ChannelRole::FrontLeft, platform::ChannelRole::FrontRight};
        format.encoding = "scripted";
        samples = std::move(interleaved);
    }

    std::unique_ptr<platform::DecodedStream> open(const void*, uint64_t, platform::DecodeError* error) override {
        ++opens;
        if (openError.failure != platform::DecodeFailure::None) {
            *error = openError;
            return nullptr;
        }
        return std::make_unique<Stream>(*this);
    }

private:
    class Stream final : public platform::DecodedStream {
    public:
        explicit Stream(FakeDecoders& owner) : owner_(owner) {}
        const platform::DecodedFormat& format() const override { return owner_.format; }
        int64_t read(float* out, uint32_t frames, platform::DecodeError* error) override {
            owner_.largestRead = std::max(owner_.largestRead, frames);
            const uint32_t channels = owner_.format.channels;
            const uint64_t total = channels == 0 ? 0 : owner_.samples.size() / channels;
            if (owner_.failAfterFrames >= 0 && position_ >= static_cast<uint64_t>(owner_.failAfterFrames)) {
                *error = {platform::DecodeFailure::MalformedData, "bad block"};
                return -1;
            }
            uint64_t count = std::min<uint64_t>(frames, total - position_);
            if (owner_.failAfterFrames >= 0) {
                count = std::min<uint64_t>(count, static_cast<uint64_t>(owner_.failAfterFrames) - position_);
            }
            if (count > 0) {
                std::memcpy(out, owner_.samples.data() + position_ * channels, count * channels * sizeof(float));
            }
            position_ += count;
            owner_.framesRead += count;
            return static_cast<int64_t>(count);
        }

    private:
        FakeDecoders& owner_;
        uint64_t position_ = 0;
    };
};

}  // namespace cl::test
