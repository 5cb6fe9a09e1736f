// The decoders of the Windows build: Media Foundation for what Windows
// ships decoders of (WAV, FLAC, MP3), the Xiph libraries built into the DLL
// for Ogg Vorbis and Ogg Opus. The bytes' first bytes choose, so a file
// name is never needed.
#include <climits>

#include "platform/audio_decoder.h"
#include "platform/ogg_decoder.h"
#include "platform/sound_container.h"
#include "platform/win32/media_foundation_decoder.h"

namespace cl::platform {
namespace {

class WindowsDecoders final : public AudioDecoders {
public:
    std::unique_ptr<DecodedStream> open(const void* data, uint64_t size, DecodeError* error) override {
        const SoundContainer container = sniffSoundContainer(static_cast<const uint8_t*>(data), size);
        switch (container) {
            case SoundContainer::Unknown: *error = {DecodeFailure::UnknownFormat, ""}; return nullptr;
            case SoundContainer::Ogg:
                // libvorbisfile's positions are a long, 32 bits here.
                if (size > LONG_MAX) {
                    *error = {DecodeFailure::SystemError, "Ogg files of 2 GiB or more are not read on this build"};
                    return nullptr;
                }
                return openOggStream(data, size, error);
            default: return win32::openMediaFoundationStream(data, size, container, error);
        }
    }
};

}  // namespace

AudioDecoders& systemAudioDecoders() {
    static WindowsDecoders decoders;
    return decoders;
}

}  // namespace cl::platform
