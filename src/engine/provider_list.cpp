// The audio providers of a real library, by number. Here, above the rooms,
// since it names their providers.
#include "engine/provider_list.h"

#include "audio/audio_wasapi.h"
#include "audio/null_provider.h"
#ifndef _WIN32
#    include "platform/posix/server_platforms.h"
#endif

namespace cl {

ProviderRegistry defaultProviderRegistry() {
    ProviderRegistry registry;
    registry.add(kNullProvider, std::make_unique<NullProvider>());
    registry.add(kWasapiProvider, std::make_unique<WasapiProvider>());
#ifndef _WIN32
    // The WASAPI provider's pacing, padding and clock over a sound server:
    // PipeWire itself where its daemon runs, else a PulseAudio server.
    registry.add(kPipeWireProvider,
                 std::make_unique<WasapiProvider>(platform::pipeWireAudioPlatform(), kPipeWireProvider));
    registry.add(kPulseAudioProvider,
                 std::make_unique<WasapiProvider>(platform::pulseAudioPlatform(), kPulseAudioProvider));
    registry.setDefaultChoice([] { return platform::pipeWireAnswers() ? kPipeWireProvider : kPulseAudioProvider; });
#endif
    return registry;
}

}  // namespace cl
