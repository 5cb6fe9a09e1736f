// How far the heard clock stands behind the engine clock while the sound
// server's latency changes under it, through libcantrelle.so and its C
// interface; not a test. bench/quantum_change.sh runs it on the clocked
// rig's PipeWire while another client joins the graph asking for a smaller
// quantum and leaves again.
//
//   heard_lag_bench [--provider N] [--buffer-ms MS] [--seconds S]
//
// Opens the default output of provider N (3) at 48000 Hz with bufferMs MS
// (30), starts the clock and every 10 ms for S (5) seconds prints
// "SECONDS LAG_MS": the time since the clock started, and getclock() less
// getheardclock(), which the engine keeps at the fill target while the
// heard clock follows the server.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cantrelle.h"

namespace {

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
    int provider = 3;
    float bufferMs = 30.0f;
    double seconds = 5.0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--provider") == 0) {
            provider = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--buffer-ms") == 0) {
            bufferMs = static_cast<float>(std::atof(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--seconds") == 0) {
            seconds = std::atof(argv[i + 1]);
        } else {
            std::fprintf(stderr, "usage: heard_lag_bench [--provider N] [--buffer-ms MS] [--seconds S]\n");
            return 2;
        }
    }
    if (!initaudio(provider, 48000, 0, bufferMs, 0, 1, nullptr, nullptr, nullptr, false)) {
        std::fprintf(stderr, "heard_lag_bench: initaudio failed\n");
        return 1;
    }
    startclockfrom(0.0);
    const double start = monotonicSeconds();
    const timespec tenMs{0, 10000000};
    for (double now = 0.0; now < seconds; now = monotonicSeconds() - start) {
        nanosleep(&tenMs, nullptr);
        const double mixed = getclock();
        const double heard = getheardclock();
        std::printf("%.3f %.2f\n", monotonicSeconds() - start, (mixed - heard) * 1000.0);
    }
    freeaudio();
    return 0;
}
