// Coverage-guided fuzzing of loadencoded: each input is a whole sound file,
// handed over as a game hands over a file it read. Seeded with small valid
// files of every format (tests/decode_files/make_decode_files.py), so the
// mutations start inside each decoder. A decoded sound must be a sound the
// rest of the engine can play; a broken check aborts, so libFuzzer keeps
// the input. The run's limits (scripts/fuzz.sh: 2 s an input, 4 GiB)
// catch a file that hangs the decoder or makes it allocate gigabytes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "api/global_engine.h"
#include "cantrelle.h"
#include "mixer/render.h"

namespace {

void discardLine(const char*) {}

[[noreturn]] void broken(const char* what, double value) {
    std::fprintf(stderr, "invariant broken: %s (%g)\n", what, value);
    std::abort();
}

// What an output would ask of the mixer: a few blocks of the sound.
void renderSome() {
    std::vector<uint8_t> buffer(2048 * 4, 0);
    uint8_t* out = buffer.data();
    uint32_t left = 2048;
    while (left > 0) {
        uint8_t* next = nullptr;
        uint32_t done = 0;
        if (cl::renderBuffer(cl::engine(), out, left, &next, &done) == cl::RenderResult::Silent) break;
        if (done == 0 || done > left) broken("frames rendered", done);
        out = next;
        left -= done;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        setlogfunc(0, discardLine);
        return initaudio(1, 48000, 0, 0.0f, 0, 0, nullptr, nullptr, nullptr, false);  // the null output
    }();
    if (!ready) broken("the null output opens", 0);

    const int32_t id = loadencoded(data, size, 1, 1.0f, 0.0f, "fuzz");
    if (id < 0) return 0;
    const auto sound = static_cast<uint32_t>(id);
    const double length = getlength(sound);
    if (!std::isfinite(length) || length < 0.0) broken("length finite and not negative", length);
    play(sound);
    renderSome();
    const double position = getposition(sound);
    if (!std::isfinite(position) || position < 0.0 || position > length) broken("position within the sound", position);
    unload(sound);
    pauseaudio();  // nothing renders: the unloaded record is released
    unpauseaudio();
    return 0;
}
