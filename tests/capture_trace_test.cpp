// The capture reader of the Wine tests (windows/capture_trace.h), held to
// captures with the faults it must find and the silence it must pass over.
#include "windows/capture_trace.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace cltest {
namespace {

// Four frames, each its own, none silent.
const std::vector<float> kSound = {0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f, 0.125f, 0.875f};

using Frames = std::vector<std::pair<int, int>>;  // one (left, right) a frame

// Maps each (left, right) pair of kSound through image, giving the integers a capture holds: 8
// floats become 4 frames.
Frames soundFrames() {
    Frames frames;
    for (size_t i = 0; i < kSound.size(); i += 2) frames.emplace_back(image(kSound[i]), image(kSound[i + 1]));
    return frames;
}

// Each side is narrowed to int16_t and written left then right, matching the layout traceSound and
// audibleFrames read.
std::vector<int16_t> interleave(const Frames& frames) {
    std::vector<int16_t> samples;
    for (const auto& [left, right] : frames) {
        samples.push_back(static_cast<int16_t>(left));
        samples.push_back(static_cast<int16_t>(right));
    }
    return samples;
}

struct Case {
    const char* name;
    Frames capture;
    // Capture frame indexes, one per sound frame matched in order; it stops at the first frame the
    // trace cannot place.
    std::vector<size_t> at;  // where the trace finds the sound's frames
    bool fault;
};

// Lets gtest name a failing case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

Frames s() { return soundFrames(); }
const std::pair<int, int> kSilence{0, 0};

class TraceCase : public testing::TestWithParam<Case> {};

TEST_P(TraceCase, FindsTheSoundsFramesInOrder) {
    const Case& c = GetParam();
    const SoundTrace trace = traceSound(interleave(c.capture), kSound, 0);
    EXPECT_EQ(trace.at, c.at);
    EXPECT_EQ(!trace.fault.empty(), c.fault) << trace.fault;
}

// For instance, "silence between frames" places the four sound frames at 0, 3, 4 and 6, while "a
// frame lost" matches only frame 0 before reporting the fault.
INSTANTIATE_TEST_SUITE_P(
    Captures, TraceCase,
    testing::Values(
        Case{"whole", {kSilence, s()[0], s()[1], s()[2], s()[3], kSilence}, {1, 2, 3, 4}, false},
        Case{"silence between frames is passed over",
             {s()[0], kSilence, kSilence, s()[1], s()[2], kSilence, s()[3]},
             {0, 3, 4, 6},
             false},
        Case{"a step of rounding either way", {{s()[0].first + 1, s()[0].second - 1}, s()[1]}, {0, 1}, false},
        Case{"a capture that ends early", {s()[0], s()[1]}, {0, 1}, false},
        Case{"nothing played", {kSilence, kSilence}, {}, false},
        Case{"a frame lost", {s()[0], s()[2], s()[3]}, {0}, true},
        Case{"a frame repeated", {s()[0], s()[1], s()[1], s()[2]}, {0, 1}, true},
        Case{"two frames swapped", {s()[0], s()[2], s()[1], s()[3]}, {0}, true},
        Case{"two steps off", {s()[0], {s()[1].first + 2, s()[1].second}, s()[2]}, {0}, true},
        Case{"channels swapped", {{s()[0].second, s()[0].first}}, {}, true},
        Case{"half a frame silent", {s()[0], {0, s()[1].second}}, {0}, true},
        Case{"sound before the sound", {{100, 100}, s()[0]}, {}, true}),
    [](const testing::TestParamInfo<Case>& info) {
        // Parameter names may hold only letters, digits and underscores, so "a frame lost" becomes
        // "a_frame_lost".
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

TEST(AudibleFrames, LeaveOutOnlyFramesSilentOnBothChannels) {
    // With the second argument 2, only the frames at indexes 3 and 4 come back, each carrying its
    // index in the capture; the half-silent frame at 3 is kept.
    const std::vector<int16_t> capture = interleave({{0, 0}, {0, 5}, {0, 0}, {-3, 0}, {7, 7}});
    const std::vector<CapturedFrame> frames = audibleFrames(capture, 2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].at, 3u);
    EXPECT_EQ(frames[0].left, -3);
    EXPECT_EQ(frames[1].at, 4u);
    EXPECT_EQ(frames[1].right, 7);
}

}  // namespace
}  // namespace cltest
