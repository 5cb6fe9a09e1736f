#pragma once
// The timer, thread and priority services of an audio thread on Linux, as
// the Windows build has them from the multimedia timer and CreateThread: a
// periodic timer signals an auto-reset event the audio thread waits on with
// a bound. A timerfd is both, so a wait takes no lock.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/audio_services.h"

namespace cl::platform::posix {

// Errors are errno values (0: done).
uint32_t createTimerEvent(std::unique_ptr<TimerEvent>* event);
// Signals `event` every delayMs from now until killed; the id names it.
uint32_t setPeriodicTimer(uint32_t delayMs, TimerEvent& event, uint32_t* timerId);
// Also drops a signal not yet waited for (a Windows event would keep it):
// the output kills its timer only on its way out.
void killTimer(uint32_t timerId);
// Returns when the event is signalled (and unsignals it) or after timeoutMs.
void waitForTimer(TimerEvent& event, uint32_t timeoutMs);
uint32_t createThread(std::function<void()> body, std::unique_ptr<AudioThread>* thread);
// SCHED_FIFO at its lowest priority; EPERM where the process may not.
uint32_t raiseToRealtime();
void sleepMs(uint32_t ms);

}  // namespace cl::platform::posix
