/*
 * Init passes the chosen format, the channel count and the args' frame rate to the host, and keeps
 * the rate for GetOutputInfo. Resample counts each call and runs the hook. It may then throw,
 * return without output, or write a fresh buffer from allocateSamples. The other members only
 * count calls or return fixed answers.
 */
#pragma once
// A scriptable audio provider: opens with a chosen format and converts rates
// by nearest-frame picking, so conversions are visible in tests.
#include <atomic>
#include <functional>
#include <stdexcept>

#include "core/output_format.h"
#include "core/provider.h"
#include "sound/sample_memory.h"

namespace cl::test {

class FakeProvider final : public ProviderOps {
public:
    SampleFormat format = SampleFormat::Pcm16;
    uint32_t channels = 2;
    bool resamples = true;
    bool resampleThrows = false;
    bool resampleEmpty = false;  // converts every sound to no frames
    std::atomic<int> resampleCalls{0};
    int shutdownCalls = 0;
    int tickCalls = 0;
    bool needsReinit = false;
    uint32_t frameRate = 0;                // of the last Init
    std::function<void()> duringResample;  // runs inside each conversion, as another thread could

    bool Init(ProviderHost& host, const ProviderInitArgs& args) override {
        frameRate = args.frameRate;
        return host.setOutputFormat(format, args.frameRate, channels);
    }
    void Shutdown() override { ++shutdownCalls; }
    void Resample(const float* source, uint32_t sourceCount, float** destination, uint32_t* destinationCount,
                  uint32_t sourceRate, uint32_t destinationRate) override {
        ++resampleCalls;
        if (duringResample) duringResample();
        if (resampleThrows) throw std::runtime_error("resampler failed");
        // With resamples off, destination and destinationCount keep whatever the caller left in
        // them.
        if (!resamples) return;
        // Counts are in floats, two per frame. For example, 960 floats going from 48000 to 44100
        // are 480 frames, giving 480*44100/48000 = 441 frames, or 882 floats.
        const uint64_t sourceFrames = sourceCount / 2;
        const uint64_t frames = resampleEmpty ? 0 : sourceFrames * destinationRate / sourceRate;
        float* out = allocateSamples(frames * 2);
        if (out == nullptr) throw std::bad_alloc();
        for (uint64_t i = 0; i < frames; ++i) {
            // Nearest-frame picking rounds down: output frame 440 of 441 reads source frame
            // 440*48000/44100 = 478, which stays within the 480 given.
            const uint64_t from = i * sourceRate / destinationRate;
            out[2 * i] = source[2 * from];
            out[2 * i + 1] = source[2 * from + 1];
        }
        *destination = out;
        *destinationCount = static_cast<uint32_t>(frames * 2);
    }
    bool EnumerateDevices(DeviceCallback) override { return true; }
    void Tick() override { ++tickCalls; }
    bool NeedsReinit() override { return needsReinit; }
    OutputFigures GetOutputInfo() const override {
        OutputFigures figures;
        figures.format = format;
        figures.frameRate = frameRate;
        figures.channels = channels;
        return figures;
    }
};

}  // namespace cl::test
