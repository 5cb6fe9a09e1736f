#pragma once
// The failures of the system's audio services that the game or the player
// can mend: a call the library leaves to the game (it never starts COM or
// Media Foundation), or a sound server that is not running; and the line
// that says what to do.
#include <cstdint>

#include "platform/audio_results.h"

namespace cl {

// The advice for a failed result, or null when the result names no such
// mistake. CO_E_NOTINITIALIZED is what CoCreateInstance answers on a thread
// without COM (initaudio's first call, and the resampler's creation on a
// loading thread; seen under Wine). MF_E_PLATFORM_NOT_INITIALIZED is what
// Media Foundation answers a call that needs MFStartup; Wine 8's resampler
// path needs none and converts without it.
inline const char* serviceAdvice(int32_t result) {
    switch (result) {
        case platform::kComNotInitialized:
            return "COM is not initialised on this thread: call CoInitializeEx on this thread first";
        case platform::kMfNotStarted:
            return "Media Foundation is not started: call MFStartup before loading sounds at another rate";
        case platform::kServiceNotRunning:
            return "The sound server is not running: start it (PipeWire or PulseAudio on Linux), then open the "
                   "output again";
        default: return nullptr;
    }
}

}  // namespace cl
