/*
 * Sleeps on the calling thread and counts whole milliseconds since this object was constructed, so
 * ticks from two instances do not share a zero.
 */
#include "platform/SystemClock.h"

#include <thread>

namespace pictavo {

void SystemClock::Sleep(uint32_t milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t SystemClock::TickCount() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - start_)
                                     .count());
}

}  // namespace pictavo
