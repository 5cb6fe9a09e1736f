#pragma once
// The output's platform layers on Linux: the posix timer, thread and
// resampler services, with a sound server's sinks as the devices.
#include "platform/audio_services.h"

namespace cl::platform {

AudioPlatform& pipeWireAudioPlatform();
AudioPlatform& pulseAudioPlatform();

// True when a PipeWire daemon accepts connections and its client library
// loads: then the native output plays through PipeWire itself.
bool pipeWireAnswers();

}  // namespace cl::platform
