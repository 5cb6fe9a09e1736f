/*
 * Binds the realtime render entry points to their bodies with the empty hand-off seam, and fills
 * output frames with silence.
 */
#include "mixer/render.h"

#include <cstring>

#include "mixer/render_period.h"

namespace cl {

CL_REALTIME RenderResult renderBuffer(MixerState& engine, uint8_t* out, uint32_t frames, uint8_t** nextOut,
                                      uint32_t* framesDone, BlockClock* clockUsed) {
    return renderBufferWith<NoSeam>(engine, out, frames, nextOut, framesDone, clockUsed);
}

namespace {
constexpr std::memory_order relaxed = std::memory_order_relaxed;
}

CL_REALTIME void fillSilence(MixerState& engine, uint8_t* out, uint32_t frames) {
    const OutputFormat& output = engine.output;
    const SampleFormat format = output.outputFormat.load(relaxed);
    // Counts every output channel, not only those carrying sound: 256 frames of 6 channels at 2
    // bytes clear 3072 bytes.
    const size_t bytes = static_cast<size_t>(frames) * output.outputChannels.load(relaxed) * bytesPerSample(format);
    std::memset(out, silenceByte(format), bytes);
}

CL_REALTIME uint32_t renderPeriod(MixerState& engine, uint8_t* buffer, uint32_t frames, int64_t streamFrame) {
    // Returns 0, or the Silent flag when the period's first render found audio paused or no
    // sounds.
    return renderPeriodWith<NoSeam>(engine, buffer, frames, streamFrame);
}

}  // namespace cl
