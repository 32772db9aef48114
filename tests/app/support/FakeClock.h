// Virtual time: Sleep advances the tick count at once and records the length of each sleep.
#pragma once

#include "platform/Clock.h"

#include <vector>

namespace pictavo::test {

class FakeClock final : public Clock {
public:
    void Sleep(uint32_t milliseconds) override {
        sleeps.push_back(milliseconds);
        now += milliseconds;
    }
    uint64_t TickCount() override { return now; }

    uint64_t now = 0;
    std::vector<uint32_t> sleeps;
};

}  // namespace pictavo::test
