// The real clock: sleeps block the calling (user-interface) thread, ticks are monotonic.
#pragma once

#include "platform/Clock.h"

#include <chrono>

namespace pictavo {

class SystemClock final : public Clock {
public:
    void Sleep(uint32_t milliseconds) override;
    uint64_t TickCount() override;

private:
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace pictavo
