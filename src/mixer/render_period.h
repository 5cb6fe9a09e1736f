#pragma once
// The body of renderPeriod, a template over the hand-off seam so tests can
// act between a render and its record; the library instantiates it once,
// with the empty seam (render.cpp).
#include "mixer/render_block.h"

namespace cl {

template <class Seam>
uint32_t renderPeriodWith(MixerState& engine, uint8_t* buffer, uint32_t frames, int64_t streamFrame) {
    // Raised before renderBuffer reads the pause flag or the clock, so a main
    // thread that set either and then sees renderActive clear knows that no
    // render saw the old value.
    engine.pause.renderActive.exchange(1, std::memory_order_seq_cst);
    HeardClock& heard = engine.clock.heard;
    // With nothing recorded, the heard clock gives the engine clock, which
    // the render below advances before it records what its frames carry: a
    // read in between would get the advanced clock and the next one the
    // first frame mixed, a period earlier. Recording first where the clock
    // stands keeps every read at or below the frames the render then
    // records in its place.
    if (!heard.hasRecords()) {
        const BlockClock now =
            render_detail::heldClock(engine.clock, engine.clock.clockFrame.load(std::memory_order_seq_cst));
        heard.recordRender(streamFrame, now.start, false, frames);
    }
    uint32_t flags = 0;
    uint8_t* out = buffer;
    uint32_t left = frames;
    while (left > 0) {
        uint8_t* next = nullptr;
        uint32_t done = 0;
        BlockClock used;
        const int64_t runStart = streamFrame + (frames - left);
        if (renderBufferWith<Seam>(engine, out, left, &next, &done, &used) == RenderResult::Silent) {
            Seam::reached(HandoffPoint::BlockRendered);
            heard.recordRender(runStart, used.start, used.advances, left);
            engine.buses.snapAll();  // no ramp when sound resumes
            if (out != buffer) {
                fillSilence(engine, out, left);
            } else {
                flags = static_cast<uint32_t>(RenderResult::Silent);
            }
            break;
        }
        Seam::reached(HandoffPoint::BlockRendered);
        heard.recordRender(runStart, used.start, used.advances, done);
        out = next;
        left -= done;
    }
    engine.pause.renderActive.exchange(0, std::memory_order_seq_cst);
    return flags;
}

}  // namespace cl
