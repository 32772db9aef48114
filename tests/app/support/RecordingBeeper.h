// Beeps recorded as (frequency, length) pairs.
#pragma once

#include "platform/Beeper.h"

#include <utility>
#include <vector>

namespace pictavo::test {

class RecordingBeeper final : public Beeper {
public:
    void Beep(uint32_t frequencyHz, uint32_t milliseconds) override {
        beeps.emplace_back(frequencyHz, milliseconds);
    }
    std::vector<std::pair<uint32_t, uint32_t>> beeps;
};

}  // namespace pictavo::test
