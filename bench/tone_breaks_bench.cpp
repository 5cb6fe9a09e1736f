// A steady tone through the real library and only its C interface, for
// bench/tone_breaks.sh: Cantrelle.dll in a Windows program run under Wine on
// the clocked rig (scripts/wine-run.sh --clocked), or libcantrelle.so
// natively (--native); the sink's monitor records it; not a test. The recording, not this program, tells how often the
// tone broke.
//
//   tone_breaks_bench [--provider N] [--buffer-ms MS] [--strict] [--exclusive]
//                     [--sleep-polling] [--no-mmcss] [--seconds S]
//
// It opens the default output of provider N (0, the platform's choice) with
// those initaudio arguments, plays a sine of 436 Hz (109 cycles in a loop of
// 12000 frames, so the loop joins without a seam) on both channels for S
// seconds of wall time (10), running a game loop of 16 ms frames that calls
// tick(), then stops the tone and closes the output. It prints one line of
// what getoutputinfo reported (provider included), as "key=value" pairs.
#ifdef _WIN32
#    include <windows.h>

#    include <mfapi.h>
#else
#    include <time.h>
#    include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cantrelle.h"

namespace {

#ifdef _WIN32
uint64_t wallMs() { return GetTickCount64(); }
void sleepMs(int ms) { Sleep(ms); }
#else
uint64_t wallMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
void sleepMs(int ms) { usleep(ms * 1000); }
#endif

constexpr uint32_t kRate = 48000;
constexpr uint32_t kToneFrames = 12000;
constexpr uint32_t kToneCycles = 109;  // 436 Hz: bench/tone_breaks.py's default frequency
constexpr float kToneLevel = 0.5f;

struct Options {
    int32_t provider = 0;
    float bufferMs = 0.0f;
    bool strict = false;
    bool exclusive = false;
    bool sleepPolling = false;
    bool mmcss = true;
    double seconds = 10.0;
};

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strict") {
            options->strict = true;
        } else if (arg == "--exclusive") {
            options->exclusive = true;
        } else if (arg == "--sleep-polling") {
            options->sleepPolling = true;
        } else if (arg == "--no-mmcss") {
            options->mmcss = false;
        } else if (arg == "--provider" && i + 1 < argc) {
            options->provider = std::atoi(argv[++i]);
            if (options->provider < 0 || options->provider > 4) return false;
        } else if (arg == "--buffer-ms" && i + 1 < argc) {
            options->bufferMs = static_cast<float>(std::atof(argv[++i]));
            if (!(options->bufferMs >= 0.0f && options->bufferMs <= 2000.0f)) return false;
        } else if (arg == "--seconds" && i + 1 < argc) {
            options->seconds = std::atof(argv[++i]);
            if (!(options->seconds >= 1.0 && options->seconds <= 3600.0)) return false;
        } else {
            return false;
        }
    }
    return true;
}

void logLine(const char* line) { std::fputs(line, stderr); }

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: tone_breaks_bench [--provider 0..4] [--buffer-ms 0..2000] [--strict] [--exclusive] "
                     "[--sleep-polling] [--no-mmcss] [--seconds 1..3600]\n");
        return 2;
    }
#ifdef _WIN32
    // The game's part: COM on the main thread, Media Foundation started.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET))) {
        std::fprintf(stderr, "COM or Media Foundation failed to start\n");
        return 1;
    }
#endif
    setlogfunc(0, logLine);
    // Provider 0 is the platform's default output: WASAPI on Windows, the
    // sound server on Linux (PipeWire's own client where its daemon listens).
    if (!initaudio(options.provider, kRate, options.exclusive ? 1 : 0, options.bufferMs, options.sleepPolling ? 1 : 0,
                   options.mmcss ? 1 : 0, nullptr, nullptr, nullptr, options.strict)) {
        std::printf("opened=0\n");
        return 1;
    }
    std::vector<float> tone(2 * kToneFrames);
    for (uint32_t i = 0; i < kToneFrames; ++i) {
        const float sample =
            kToneLevel *
            static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * kToneCycles * i / kToneFrames + 0.3));
        tone[2 * i] = sample;
        tone[2 * i + 1] = sample;
    }
    const int32_t toneId =
        loadfloat(tone.data(), static_cast<uint32_t>(tone.size()), 2, kRate, 0, 1.0f, 0.0f, 0, "tone");
    if (toneId < 0) {
        std::printf("opened=1 loaded=0\n");
        freeaudio();
        return 1;
    }
    setloop(static_cast<uint32_t>(toneId), 1);
    play(static_cast<uint32_t>(toneId));
    const uint64_t start = wallMs();
    const uint64_t end = start + static_cast<uint64_t>(options.seconds * 1000.0);
    while (wallMs() < end) {
        tick();
        sleepMs(16);
    }
    CantrelleOutputInfo info{};
    info.size = sizeof info;
    getoutputinfo(&info);
    stop(static_cast<uint32_t>(toneId));
    sleepMs(200);  // the end of the tone reaches the server before the stream closes
    freeaudio();
    std::printf(
        "opened=1 provider=%u exclusive=%d rate=%u period=%u buffer=%u fill_target=%u latency=%u underruns=%llu "
        "wall_ms=%llu\n",
        info.provider, info.exclusive ? 1 : 0, info.frameRate, info.devicePeriodFrames, info.bufferFrames,
        info.fillTargetFrames, info.latencyFrames, static_cast<unsigned long long>(info.underruns),
        static_cast<unsigned long long>(wallMs() - start));
#ifdef _WIN32
    MFShutdown();
    CoUninitialize();
#endif
    return 0;
}
