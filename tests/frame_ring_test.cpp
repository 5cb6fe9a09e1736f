// The hand-off of frames from the audio thread to a sound server's thread.
// Invariant: the reader gets every frame written, once, whole and in order,
// and the writer never overwrites a frame the reader has not taken.
#include "platform/frame_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace cl::test {
namespace {

// A frame that shows whether it arrived whole: its number and the number's
// complement.
struct Frame {
    uint32_t number;
    uint32_t check;
};

std::vector<Frame> framesFrom(uint32_t first, uint32_t count) {
    std::vector<Frame> frames;
    for (uint32_t i = 0; i < count; ++i) frames.push_back({first + i, ~(first + i)});
    return frames;
}

TEST(FrameRingTest, TakesOnlyWhatFitsAndGivesBackInOrderAcrossTheEnd) {
    FrameRing ring(4, sizeof(Frame));
    std::vector<Frame> out(8);
    auto* bytes = reinterpret_cast<uint8_t*>(out.data());
    EXPECT_EQ(ring.write(reinterpret_cast<const uint8_t*>(framesFrom(0, 3).data()), 3), 3u);
    EXPECT_EQ(ring.read(bytes, 2), 2u);
    EXPECT_EQ(out[1].number, 1u);
    // One frame waits: three more fit, across the end of the storage.
    EXPECT_EQ(ring.write(reinterpret_cast<const uint8_t*>(framesFrom(3, 5).data()), 5), 3u);
    EXPECT_EQ(ring.write(reinterpret_cast<const uint8_t*>(framesFrom(6, 1).data()), 1), 0u);
    EXPECT_EQ(ring.read(bytes, 8), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(out[i].number, 2 + i);
    EXPECT_EQ(ring.read(bytes, 8), 0u);
}

// A writer and a reader at full speed, in chunks of every size, through a
// ring small enough to wrap at every few frames; every frame read is
// checked against the next one due.
TEST(FrameRingTest, AWriterAndAReaderLoseNothingAndTearNothing) {
    constexpr uint32_t kTotal = 400000;
    constexpr uint32_t kCapacity = 7;
    FrameRing ring(kCapacity, sizeof(Frame));
    std::thread writer([&ring] {
        std::minstd_rand random(1);
        uint32_t next = 0;
        while (next < kTotal) {
            const uint32_t chunk = std::min<uint32_t>(1 + random() % kCapacity, kTotal - next);
            const std::vector<Frame> frames = framesFrom(next, chunk);
            next += ring.write(reinterpret_cast<const uint8_t*>(frames.data()), chunk);
        }
    });
    std::minstd_rand random(2);
    std::vector<Frame> taken(kCapacity + 3);
    uint32_t due = 0;
    uint32_t faults = 0;
    while (due < kTotal && faults == 0) {
        const uint32_t asked = 1 + random() % (kCapacity + 3);
        const uint32_t got = ring.read(reinterpret_cast<uint8_t*>(taken.data()), asked);
        ASSERT_LE(got, asked);
        for (uint32_t i = 0; i < got; ++i, ++due) {
            if (taken[i].number != due || taken[i].check != ~due) ++faults;
        }
    }
    writer.join();
    EXPECT_EQ(faults, 0u) << "frame " << due << " arrived out of order, twice, lost or torn";
    EXPECT_EQ(due, kTotal);
}

}  // namespace
}  // namespace cl::test
