// A tone of the given frequency and length; the test double records them.
#pragma once

#include <cstdint>

namespace pictavo {

class Beeper {
public:
    virtual ~Beeper() = default;
    virtual void Beep(uint32_t frequencyHz, uint32_t milliseconds) = 0;
};

}  // namespace pictavo
