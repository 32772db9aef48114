// Time as the program sees it: blocking sleeps on the user-interface thread (the camera protocol
// wants them) and a millisecond tick count. The test double advances instantly and records.
#pragma once

#include <cstdint>

namespace pictavo {

class Clock {
public:
    virtual ~Clock() = default;
    virtual void Sleep(uint32_t milliseconds) = 0;
    virtual uint64_t TickCount() = 0;  // milliseconds since an arbitrary start
};

}  // namespace pictavo
