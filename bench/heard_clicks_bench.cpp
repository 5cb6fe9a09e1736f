// The heard clock against what a device with a clock played, through the
// real library and only its C interface: Cantrelle.dll in a Windows program
// that bench/heard_clicks.sh runs under Wine on the clocked rig
// (scripts/wine-run.sh --clocked), or libcantrelle.so natively (--native),
// while the sink's monitor is recorded; not a test. bench/pulse_clicks_reference.c plays the same tone and clicks as a
// native client, and bench/heard_clicks.py sets the two side by side.
//
//   heard_clicks_bench [--provider N] [--buffer-ms MS] [--strict] [--clicks N] --samples FILE
//
// It opens the default output of provider N (0, the platform's choice) with
// those initaudio arguments, plays the benches' tone on the left channel,
// starts the clock and schedules N (48) clicks of 64 frames on the right
// channel, 250 ms of clock apart, the first 1 s in. Every millisecond until
// the last click is heard it reads getheardclock() between two reads of the
// performance counter and keeps the pair; tick() runs every 16 ms as a
// game's loop would call it. FILE gets "# click SECONDS" for each click's
// clock time, then "WALL HEARD MIXED" per read (the counter, the heard clock
// and getclock() in seconds). The last line on stdout is what getoutputinfo
// reported (provider included), as "key=value" pairs.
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

constexpr uint32_t kRate = 48000;
constexpr uint32_t kToneFrames = 12000;  // the benches' tone: 109 cycles a loop, see bench/tone_breaks.py
constexpr uint32_t kToneCycles = 109;
constexpr uint32_t kClickFrames = 64;
constexpr double kFirstClick = 1.0;  // clock seconds
constexpr double kClickSpacing = 0.25;
constexpr double kTail = 0.5;  // heard seconds after the last click before the run ends

struct Options {
    int32_t provider = 0;
    float bufferMs = 0.0f;
    bool strict = false;
    int clicks = 48;
    std::string samples;
};

bool parse(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--strict") {
            options->strict = true;
        } else if (arg == "--provider" && i + 1 < argc) {
            options->provider = std::atoi(argv[++i]);
            if (options->provider < 0 || options->provider > 4) return false;
        } else if (arg == "--buffer-ms" && i + 1 < argc) {
            options->bufferMs = static_cast<float>(std::atof(argv[++i]));
            if (!(options->bufferMs >= 0.0f && options->bufferMs <= 2000.0f)) return false;
        } else if (arg == "--clicks" && i + 1 < argc) {
            options->clicks = std::atoi(argv[++i]);
            if (options->clicks < 2 || options->clicks > 1000) return false;
        } else if (arg == "--samples" && i + 1 < argc) {
            options->samples = argv[++i];
        } else {
            return false;
        }
    }
    return !options->samples.empty();
}

void logLine(const char* line) { std::fputs(line, stderr); }

// The wall axis of the recording's stamps: CLOCK_MONOTONIC_RAW, which is
// also what Wine's performance counter reads.
double counterSeconds() {
#ifdef _WIN32
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
#else
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
#endif
}

void sleepMs(int ms) {
#ifdef _WIN32
    Sleep(ms);
#else
    usleep(ms * 1000);
#endif
}

int32_t loadOneChannel(const std::vector<float>& mono, int channel, const char* name) {
    std::vector<float> stereo(2 * mono.size(), 0.0f);
    for (size_t i = 0; i < mono.size(); ++i) stereo[2 * i + channel] = mono[i];
    return loadfloat(stereo.data(), static_cast<uint32_t>(stereo.size()), 2, kRate, 0, 1.0f, 0.0f, 0, name);
}

struct Read {
    double wall;
    double heard;
    double mixed;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: heard_clicks_bench [--provider 0..4] [--buffer-ms 0..2000] [--strict] [--clicks 2..1000] "
                     "--samples FILE\n");
        return 2;
    }
#ifdef _WIN32
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) || FAILED(MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET))) {
        std::fprintf(stderr, "COM or Media Foundation failed to start\n");
        return 1;
    }
#endif
    setlogfunc(0, logLine);
    // Provider 0 is the platform's default output: WASAPI on Windows, the
    // sound server on Linux (PipeWire's own client where its daemon listens).
    if (!initaudio(options.provider, kRate, 0, options.bufferMs, 0, 1, nullptr, nullptr, nullptr, options.strict)) {
        std::printf("opened=0\n");
        return 1;
    }
    std::vector<float> tone(kToneFrames);
    for (uint32_t i = 0; i < kToneFrames; ++i)
        tone[i] =
            0.5f * static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * kToneCycles * i / kToneFrames + 0.3));
    const std::vector<float> click(kClickFrames, 0.8f);
    const int32_t toneId = loadOneChannel(tone, 0, "tone");
    const int32_t clickId = loadOneChannel(click, 1, "click");
    if (toneId < 0 || clickId < 0) {
        std::printf("opened=1 loaded=0\n");
        freeaudio();
        return 1;
    }
    setloop(static_cast<uint32_t>(toneId), 1);
    play(static_cast<uint32_t>(toneId));
    startclock();
    // One sound cannot sound twice at once, and a 64-frame click is long over
    // 250 ms later, so one sound carries every click.
    for (int k = 0; k < options.clicks; ++k) {
        const double at = kFirstClick + k * kClickSpacing;
        scheduleclock(static_cast<uint32_t>(clickId), at, at + 0.01);
    }

    const double last = kFirstClick + (options.clicks - 1) * kClickSpacing + kTail;
    std::vector<Read> reads;
    reads.reserve(static_cast<size_t>(last * 1000.0 * 4));
    double nextTick = counterSeconds();
    const double giveUp = nextTick + 3.0 * last + 10.0;
    for (double heard = 0.0; heard < last;) {
        const double before = counterSeconds();
        heard = getheardclock();
        const double after = counterSeconds();
        reads.push_back({0.5 * (before + after), heard, getclock()});
        if (after >= nextTick) {
            tick();
            nextTick = after + 0.016;
        }
        if (after > giveUp) {
            std::fprintf(stderr, "heard_clicks_bench: the heard clock stayed at %.3f s\n", heard);
            break;
        }
        sleepMs(1);
    }
    CantrelleOutputInfo info{};
    info.size = sizeof info;
    getoutputinfo(&info);
    stop(static_cast<uint32_t>(toneId));
    freeaudio();

    FILE* out = std::fopen(options.samples.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "heard_clicks_bench: cannot write %s\n", options.samples.c_str());
        return 1;
    }
    for (int k = 0; k < options.clicks; ++k) std::fprintf(out, "# click %.9f\n", kFirstClick + k * kClickSpacing);
    for (const Read& read : reads) std::fprintf(out, "%.9f %.9f %.9f\n", read.wall, read.heard, read.mixed);
    std::fclose(out);
    std::printf("opened=1 provider=%u period=%u buffer=%u fill_target=%u latency=%u underruns=%llu reads=%zu\n",
                info.provider, info.devicePeriodFrames, info.bufferFrames, info.fillTargetFrames, info.latencyFrames,
                static_cast<unsigned long long>(info.underruns), reads.size());
#ifdef _WIN32
    MFShutdown();
    CoUninitialize();
#endif
    return 0;
}
