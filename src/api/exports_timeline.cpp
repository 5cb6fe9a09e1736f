// One timeline for sound and input: the exports that extend the interface.
#include <limits>
#include <optional>

#include "api/global_engine.h"
#include "api/global_input.h"
#include "cantrelle.h"
#include "clock/clock.h"
#include "platform/counter.h"

using namespace cl;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

extern "C" {

CL_API double getheardclock(void) {
    // The counter is read before the heard clock is: see clock/heard_clock.h.
    return guarded("GetHeardClock", 0.0, [] { return heardClockAt(engine(), platform::counterNow()); });
}

CL_API double getinputtime(void) {
    return guarded("GetInputTime", kNaN, [] {
        const std::optional<double> heardAt = input().deliveredEventHeardAt();
        return heardAt ? *heardAt : kNaN;
    });
}

}  // extern "C"
