/*
 * Gives the audio thread its timing services on Linux: a timerfd is both the periodic timer and
 * the event it signals, so setPeriodicTimer arms the descriptor createTimerEvent made and
 * waitForTimer polls it. Threads are std::threads, and results are errno values.
 */
#include "platform/posix/audio_timing_posix.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <thread>

namespace cl::platform::posix {
namespace {

class TimerFdEvent final : public TimerEvent {
public:
    explicit TimerFdEvent(int fd) : fd_(fd) {}
    // Closing the descriptor also ends any timer still armed on it.
    ~TimerFdEvent() override { close(fd_); }
    int fd() const { return fd_; }

private:
    int fd_;
};

class StdAudioThread final : public AudioThread {
public:
    explicit StdAudioThread(std::function<void()> body) : thread_(std::move(body)) {}
    void join() override {
        // A second join, or one on a detached thread, does nothing.
        if (thread_.joinable()) thread_.join();
    }
    ~StdAudioThread() override {
        // As a closed Windows handle: the thread runs on, unowned.
        if (thread_.joinable()) thread_.detach();
    }

private:
    std::thread thread_;
};

// A failure that left errno at 0 still returns a nonzero code.
uint32_t errnoOr(uint32_t fallback) { return errno != 0 ? static_cast<uint32_t>(errno) : fallback; }

}  // namespace

uint32_t createTimerEvent(std::unique_ptr<TimerEvent>* event) {
    // Non-blocking, so the read after poll never waits.
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) return errnoOr(EIO);
    *event = std::make_unique<TimerFdEvent>(fd);
    return 0;
}

uint32_t setPeriodicTimer(uint32_t delayMs, TimerEvent& event, uint32_t* timerId) {
    if (delayMs == 0) return EINVAL;
    // The event must be one createTimerEvent made.
    const int fd = static_cast<TimerFdEvent&>(event).fd();
    // 1500 ms becomes 1 s and 500000000 ns.
    const timespec period{static_cast<time_t>(delayMs / 1000), static_cast<long>(delayMs % 1000) * 1000000L};
    // The first expiry comes one period from now, then every period after.
    const itimerspec periodic{period, period};
    if (timerfd_settime(fd, 0, &periodic, nullptr) != 0) return errnoOr(EIO);
    // The event's descriptor names the timer: one timer per event, as the
    // output uses them, and unique while the event lives.
    *timerId = static_cast<uint32_t>(fd);
    return 0;
}

void killTimer(uint32_t timerId) {
    const itimerspec disarmed{};
    // An all-zero setting disarms; failure is ignored.
    timerfd_settime(static_cast<int>(timerId), 0, &disarmed, nullptr);
}

void waitForTimer(TimerEvent& event, uint32_t timeoutMs) {
    pollfd ready{static_cast<TimerFdEvent&>(event).fd(), POLLIN, 0};
    // INFINITE (0xFFFFFFFF) and anything past an int wait without a bound.
    const int timeout = timeoutMs > static_cast<uint32_t>(INT32_MAX) ? -1 : static_cast<int>(timeoutMs);
    if (poll(&ready, 1, timeout) == 1) {
        uint64_t expirations = 0;  // every expiry since the last wait: one signal, as an auto-reset event
        // Reading the count resets it, so the next poll waits for a new expiry.
        [[maybe_unused]] const ssize_t read = ::read(ready.fd, &expirations, sizeof expirations);
    }
}

uint32_t createThread(std::function<void()> body, std::unique_ptr<AudioThread>* thread) {
    try {
        *thread = std::make_unique<StdAudioThread>(std::move(body));
        return 0;
    } catch (const std::system_error& error) {
        // std::thread reports a failed start as a system_error carrying the error number.
        return static_cast<uint32_t>(error.code().value());
    } catch (...) {
        return ENOMEM;
    }
}

uint32_t raiseToRealtime() {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_FIFO);
    // pthread_setschedparam returns the error number itself rather than setting errno.
    return static_cast<uint32_t>(pthread_setschedparam(pthread_self(), SCHED_FIFO, &param));
}

void sleepMs(uint32_t ms) {
    timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // Resumes with the time left when a signal interrupts the sleep.
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
    }
}

}  // namespace cl::platform::posix
