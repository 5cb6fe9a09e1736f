#pragma once
// Reads what the engine played back out of the capture of Wine's ALSA file
// device (interleaved 16-bit stereo). That device has no clock: when one of
// winealsa's 10 ms ticks finds the stream empty after a tick that took all
// of it, Wine writes silence of its own before the next frames (its
// lead-in), wherever the audio thread's wakes happened to fall. So checks to
// the frame leave silent frames out, and look at a sound none of whose
// frames is silent. That the engine itself puts no silence between the
// frames it renders is the scripted device's to show
// (tests/wasapi_audio_thread_test.cpp).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace cltest {

// The 16-bit image of a sample of the float mix: Wine's device format is
// float, and its conversion for the 16-bit capture scales by 32768 and
// rounds. Checks allow one step for the rounding.
inline int16_t image(float sample) {
    const long scaled = std::lround(static_cast<double>(sample) * 32768.0);
    return static_cast<int16_t>(scaled > 32767 ? 32767 : scaled < -32768 ? -32768 : scaled);
}

struct CapturedFrame {
    size_t at;  // capture frame
    int16_t left;
    int16_t right;
};

// The frames from capture frame `from` on that are not silent on both
// channels. While everything the engine writes is audible (a quiet sound
// playing under the rest), these are the engine's stream, frame for frame.
inline std::vector<CapturedFrame> audibleFrames(const std::vector<int16_t>& capture, size_t from) {
    std::vector<CapturedFrame> frames;
    for (size_t frame = from; frame < capture.size() / 2; ++frame) {
        const int16_t left = capture[2 * frame], right = capture[2 * frame + 1];
        if (left != 0 || right != 0) frames.push_back({frame, left, right});
    }
    return frames;
}

// Where the frames of `sound` (interleaved float stereo) lie in the capture,
// from its first: every audible frame from `from` on must be the sound's
// next frame, give or take one step, so a frame lost, repeated, out of order
// or changed is a fault, however much silence lies between them.
struct SoundTrace {
    std::vector<size_t> at;  // capture frame of each of the sound's frames found
    std::string fault;       // empty, or the first audible frame that broke the order
};

inline SoundTrace traceSound(const std::vector<int16_t>& capture, const std::vector<float>& sound, size_t from) {
    SoundTrace trace;
    const size_t soundFrames = sound.size() / 2;
    for (const CapturedFrame& frame : audibleFrames(capture, from)) {
        const size_t next = trace.at.size();
        if (next == soundFrames) break;
        const int16_t left = image(sound[2 * next]), right = image(sound[2 * next + 1]);
        if (std::abs(frame.left - left) > 1 || std::abs(frame.right - right) > 1) {
            trace.fault = "capture frame " + std::to_string(frame.at) + " holds (" + std::to_string(frame.left) + ", " +
                          std::to_string(frame.right) + "), not the sound's frame " + std::to_string(next) + " (" +
                          std::to_string(left) + ", " + std::to_string(right) + ")";
            break;
        }
        trace.at.push_back(frame.at);
    }
    return trace;
}

}  // namespace cltest
