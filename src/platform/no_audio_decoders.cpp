// The decoders of a build that has none (Windows, for now): every file is
// refused with a line that says so, and the rest of the library is
// unaffected.
#include "platform/audio_decoder.h"

namespace cl::platform {
namespace {

class NoDecoders final : public AudioDecoders {
public:
    std::unique_ptr<DecodedStream> open(const void*, uint64_t, DecodeError* error) override {
        *error = {DecodeFailure::NoDecoder, ""};
        return nullptr;
    }
};

}  // namespace

AudioDecoders& systemAudioDecoders() {
    static NoDecoders decoders;
    return decoders;
}

}  // namespace cl::platform
