// The Linux audio thread's timer and thread services: a periodic timer
// wakes a bounded wait, a wait on a quiet or killed timer lasts its whole
// bound, and a created thread runs its body before join returns. Waits are only bounded
// from below or by a thousandfold margin: nothing here needs a quiet machine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "platform/posix/audio_timing_posix.h"

namespace cl::test {
namespace {

using Clock = std::chrono::steady_clock;
namespace posix = platform::posix;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(PosixAudioTiming, APeriodicTimerWakesTheWaitAndAKilledOneLetsItRunToItsBound) {
    std::unique_ptr<platform::TimerEvent> event;
    ASSERT_EQ(posix::createTimerEvent(&event), 0u);

    // Unarmed: the wait lasts its bound.
    auto start = Clock::now();
    posix::waitForTimer(*event, 30);
    EXPECT_GE(msSince(start), 30.0);

    uint32_t timer = 0;
    ASSERT_EQ(posix::setPeriodicTimer(1, *event, &timer), 0u);
    // Twenty signalled waits of a 1 ms timer: far under their 20 s of bounds.
    start = Clock::now();
    for (int i = 0; i < 20; ++i) posix::waitForTimer(*event, 1000);
    EXPECT_LT(msSince(start), 10000.0);

    // Killed, even with expiries nobody took: the wait lasts its bound.
    posix::sleepMs(20);
    posix::killTimer(timer);
    start = Clock::now();
    posix::waitForTimer(*event, 30);
    EXPECT_GE(msSince(start), 30.0);

    EXPECT_NE(posix::setPeriodicTimer(0, *event, &timer), 0u);  // no period of 0
}

TEST(PosixAudioTiming, ACreatedThreadRunsItsBodyBeforeJoinReturns) {
    std::atomic<int> ran{0};
    std::unique_ptr<platform::AudioThread> thread;
    ASSERT_EQ(posix::createThread(
                  [&] {
                      posix::sleepMs(20);
                      ran.store(1, std::memory_order_release);
                  },
                  &thread),
              0u);
    thread->join();
    EXPECT_EQ(ran.load(std::memory_order_acquire), 1);
    thread->join();  // a second join returns at once
}

}  // namespace
}  // namespace cl::test
