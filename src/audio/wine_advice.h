#pragma once
// Under Wine through a sound server (Proton's path: winepulse), the server is
// asked for only three of Wine's periods of a shared stream whatever buffer
// the game opens, and Wine hands it data only at its own ticks, so one late
// tick and the server runs dry. On a clocked sink a shared stream of 60 ms
// with PULSE_LATENCY_MSEC=60 in the game's environment (libpulse then asks
// the server for 60 ms) played where the default broke several times a
// minute (docs/guide.md). The library reads no environment, so it says so
// once, when an output opens with less queued than that under Wine.
#include <cstdint>

namespace cl {

inline constexpr uint32_t kWineSteadyBufferMs = 60;

// wineVersion: the platform's answer (null: not Wine).
inline bool wantsWineAdvice(const char* wineVersion, bool exclusive, uint32_t fillTargetFrames, uint32_t frameRate) {
    return wineVersion != nullptr && !exclusive &&
           static_cast<uint64_t>(fillTargetFrames) * 1000 < static_cast<uint64_t>(kWineSteadyBufferMs) * frameRate;
}

}  // namespace cl
