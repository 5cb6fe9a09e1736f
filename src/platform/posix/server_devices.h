#pragma once
// The WASAPI-shaped device objects over a sound server's connection.
#include <memory>

#include "platform/audio_services.h"
#include "platform/posix/sound_server.h"

namespace cl::platform {

std::unique_ptr<DeviceEnumerator> serverDeviceEnumerator(std::shared_ptr<posix::ServerConnection> connection);

}  // namespace cl::platform
