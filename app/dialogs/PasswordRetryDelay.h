// How long the Adjust password prompt waits before it takes another entry: nothing at first,
// 1 s after a wrong entry, twice as long after each further wrong one, at most 30 s. A right entry
// starts it over. Kept for the life of the program on the station's clock.
#pragma once

#include <cstdint>

namespace pictavo {

class Clock;

class PasswordRetryDelay {
public:
    explicit PasswordRetryDelay(Clock& clock) : m_clock(clock) {}

    // Milliseconds until an entry is taken; 0 when it is taken now.
    uint64_t RemainingMs() const;
    void RecordWrongEntry();
    void RecordRightEntry();

private:
    Clock& m_clock;
    uint64_t m_delayMs = 0;     // the wait after the last wrong entry; 0 after a right one
    uint64_t m_acceptFrom = 0;  // clock tick from which an entry is taken
};

}  // namespace pictavo
