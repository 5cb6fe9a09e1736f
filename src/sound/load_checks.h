#pragma once
// The argument checks and failure lines every way of loading a sound shares,
// so a refusal reads the same whichever export made it.
#include <cstdint>
#include <exception>

#include "sound/sound_state.h"

namespace cl {

inline constexpr uint32_t kBusCount = 4;

// Logs and returns false when `bus` is no bus ("%u" placeholders).
bool busValid(SoundState& engine, uint32_t bus);

// Logs and returns false unless speed > 0, semitones finite and their rate
// factor within bounds.
bool speedAndPitchValid(SoundState& engine, float speed, float semitones);

void warnRuntimeSpeed(SoundState& engine, bool runtimeSpeed);

// "Failed to load sound [name] (reason)"
void logLoadFailure(SoundState& engine, const char* name, const char* reason);

// The failure line of an error thrown while preparing a sound, and after
// it what the game can do about it, when it can.
void logPreparationFailure(SoundState& engine, const char* name, const std::exception& error);

}  // namespace cl
