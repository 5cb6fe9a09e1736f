/*
 * Walks the system's audio endpoints and reports each one's id and friendly name, converted to
 * UTF-8, through the callback. For each index it takes the device, then its id, its property store
 * and its name, in that order. Any failing call ends the walk with false, after the check number
 * is logged.
 */
#include "audio/device_enumeration.h"

#include "audio/wasapi_state.h"
#include "core/log.h"
#include "core/provider.h"
#include "platform/audio_results.h"

namespace cl {

bool enumerateDevices(Logger& log, platform::AudioPlatform& platform, DeviceCallback callback, int32_t provider) {
    std::unique_ptr<platform::DeviceEnumerator> enumerator;
    std::unique_ptr<platform::DeviceCollection> devices;
    uint32_t count = 0;
    // The enumerator and the collection live until the function returns, so they outlast every
    // device taken from them.
    if (int32_t result = platform.createDeviceEnumerator(&enumerator); platform::failed(result)) {
        logCheckFailure(log, 672, result);
        return false;
    }
    if (int32_t result = enumerator->EnumAudioEndpoints(&devices); platform::failed(result)) {
        logCheckFailure(log, 677, result);
        return false;
    }
    if (int32_t result = devices->GetCount(&count); platform::failed(result)) {
        logCheckFailure(log, 681, result);
        return false;
    }

    for (uint32_t index = 0; index < count; ++index) {
        // Released at the end of each pass: the store before the device.
        std::unique_ptr<platform::AudioDevice> device;
        std::unique_ptr<platform::PropertyStore> store;
        std::wstring id;
        std::wstring name;
        if (int32_t result = devices->Item(index, &device); platform::failed(result)) {
            logCheckFailure(log, 689, result);
            return false;
        }
        if (int32_t result = device->GetId(&id); platform::failed(result)) {
            logCheckFailure(log, 694, result);
            return false;
        }
        if (int32_t result = device->OpenPropertyStore(&store); platform::failed(result)) {
            logCheckFailure(log, 699, result);
            return false;
        }
        if (int32_t result = store->GetFriendlyName(&name); platform::failed(result)) {
            logCheckFailure(log, 708, result);
            return false;
        }
        std::string utf8Id;
        std::string utf8Name;
        // wideToUtf8 answers a nonzero error code on failure, which is logged as a last error
        // rather than an HRESULT.
        if (uint32_t error = platform.wideToUtf8(id.c_str(), &utf8Id); error != 0) {
            logLastErrorFailure(log, 711, error);
            return false;
        }
        if (uint32_t error = platform.wideToUtf8(name.c_str(), &utf8Name); error != 0) {
            logLastErrorFailure(log, 713, error);
            return false;
        }
        // The strings are locals of this pass, so the pointers given to the callback are valid
        // only during the call.
        callback(provider, utf8Id.c_str(), utf8Name.c_str());
    }
    return true;
}

}  // namespace cl
