#pragma once
// The output's platform layer on Linux: the posix timer, thread and
// resampler services, with a PulseAudio server's sinks as the devices.
#include <memory>

#include "platform/audio_services.h"

namespace cl::platform {

// Opens a connection to the server: kServiceNotRunning when none answers
// (or libpulse is missing).
int32_t createPulseDeviceEnumerator(std::unique_ptr<DeviceEnumerator>* enumerator);

AudioPlatform& pulseAudioPlatform();

}  // namespace cl::platform
