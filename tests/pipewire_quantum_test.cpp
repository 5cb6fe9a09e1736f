// The quantum the PipeWire stream asks the graph for: the largest that still
// leaves a whole quantum in the ring at each cycle, and the safe two fifths
// of the fill wherever the sink's own delay follows the quantum.
#include <gtest/gtest.h>

#include "platform/posix/pipewire_quantum.h"

namespace cl::platform::posix {
namespace {

TEST(PipeWireQuantumTest, TheFillLessTheSinksDelayAnd2MsWhereTheSinkAddsLittle) {
    struct Case {
        uint32_t fill, firstQuantum, sinkDelay, rate, asked;
    };
    const Case cases[] = {
        {480, 128, 0, 48000, 384},     // a null sink: 10 ms, all but 2 ms
        {1440, 512, 0, 48000, 1344},   // 30 ms
        {441, 128, 0, 44100, 353},     // 2 ms at the stream's own rate
        {480, 128, 31, 48000, 353},    // a delay under a quarter of the quantum
        {480, 128, 32, 48000, 192},    // a quarter: the sink's delay may grow with the quantum
        {1440, 512, 600, 48000, 576},  // a sound card: two fifths
        {480, 0, 0, 48000, 192},       // the graph never said what it took
        {150, 32, 0, 48000, 60},       // never below the first ask
        {40, 16, 0, 48000, 16},        // a fill shorter than the refill time
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settledQuantumToAsk(c.fill, c.firstQuantum, c.sinkDelay, c.rate), c.asked)
            << c.fill << " frames, quantum " << c.firstQuantum << ", delay " << c.sinkDelay;
    }
    EXPECT_EQ(firstQuantumToAsk(480), 192u);
    EXPECT_EQ(firstQuantumToAsk(10), 16u);
}

}  // namespace
}  // namespace cl::platform::posix
