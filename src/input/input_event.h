#pragma once
// One press or release as providers report it and the game receives it.
#include <cstdint>
#include <limits>

namespace cl {

// The source of keyboard keys and mouse buttons; controllers use their slot 0 to 3.
inline constexpr uint32_t kKeyboardMouseSource = 0x7FFFFFFF;

struct InputEvent {
    uint32_t source = 0;
    uint32_t code = 0;  // Windows virtual-key code
    uint8_t pressed = 0;
    // The counter value (platform/counter.h) at which the provider saw it:
    // where the system handed the event over, or the poll that found it.
    int64_t seenAt = 0;
    // Its time on the engine clock as the player heard it, taken when the
    // core received it, so the game reads the same whenever it is delivered
    // (NaN where no timeline was given).
    double heardAt = std::numeric_limits<double>::quiet_NaN();

    // The same event seen at the same moment; the heard time follows from those.
    friend bool operator==(const InputEvent& a, const InputEvent& b) {
        return a.source == b.source && a.code == b.code && a.pressed == b.pressed && a.seenAt == b.seenAt;
    }
};

}  // namespace cl
