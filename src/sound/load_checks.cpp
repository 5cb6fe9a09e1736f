#include "sound/load_checks.h"

#include <cmath>

#include "core/provider.h"
#include "sound/sound_preparation.h"

namespace cl {

bool busValid(SoundState& engine, uint32_t bus) {
    if (bus < kBusCount) return true;
    engine.log.message(3, "[CL] [tid=%4x] Invalid bus %u (must be less than %u)\n", tid(), bus, kBusCount);
    return false;
}

// NaN fails the speed check (it is not strictly positive); otherwise it
// would become an undefined sample rate. The factor check comes last: it
// needs a positive speed and finite semitones, and refuses a factor that
// would make one load cost seconds and gigabytes (or leave nothing to play)
// before anything is allocated. Its value is printed to nine digits, so a
// factor just outside a bound does not read as the bound.
bool speedAndPitchValid(SoundState& engine, float speed, float semitones) {
    if (!(speed > 0.0f)) {
        engine.log.message(3, "[CL] [tid=%4x] Invalid speed %f (must be strictly positive)\n", tid(), speed);
        return false;
    }
    if (!std::isfinite(semitones)) {
        engine.log.message(3, "[CL] [tid=%4x] Invalid semitones %f (must not be infinite)\n", tid(), semitones);
        return false;
    }
    const double factor = rateFactor(speed, semitones);
    if (!(factor >= kMinRateFactor && factor <= kMaxRateFactor)) {
        engine.log.message(
            3, "[CL] [tid=%4x] Invalid rate factor %.9g (speed * 2^(semitones/12) must be in [1/1024, 1024])\n", tid(),
            factor);
        return false;
    }
    return true;
}

void warnRuntimeSpeed(SoundState& engine, bool runtimeSpeed) {
    if (runtimeSpeed) {
        engine.log.message(2, "[CL] [tid=%4x] Runtime speed changes are not supported in this build\n", tid());
    }
}

void logLoadFailure(SoundState& engine, const char* name, const char* reason) {
    engine.log.message(3, "[CL] [tid=%4x] Failed to load sound [%s] (%s)\n", tid(), name ? name : kUnknownName, reason);
}

void logPreparationFailure(SoundState& engine, const char* name, const std::exception& error) {
    logLoadFailure(engine, name, error.what());
    if (const auto* failure = dynamic_cast<const ProviderFailure*>(&error)) {
        engine.log.message(3, "[CL] [tid=%4x] %s\n", tid(), failure->advice());
    }
}

}  // namespace cl
