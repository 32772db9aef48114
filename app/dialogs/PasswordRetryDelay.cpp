/*
 * Keeps the current wait and a deadline: a wrong entry lengthens and restarts them, a right one
 * clears both.
 */
#include "dialogs/PasswordRetryDelay.h"

#include "platform/Clock.h"

#include <algorithm>

namespace pictavo {

namespace {
constexpr uint64_t kFirstDelayMs = 1000;
constexpr uint64_t kLongestDelayMs = 30000;
}  // namespace

uint64_t PasswordRetryDelay::RemainingMs() const {
    const uint64_t now = m_clock.TickCount();
    return now < m_acceptFrom ? m_acceptFrom - now : 0;
}

void PasswordRetryDelay::RecordWrongEntry() {
    // Successive waits are 1, 2, 4, 8, 16 and then 30 s, since 32 is cut.
    m_delayMs = m_delayMs == 0 ? kFirstDelayMs : std::min(m_delayMs * 2, kLongestDelayMs);
    m_acceptFrom = m_clock.TickCount() + m_delayMs;
}

void PasswordRetryDelay::RecordRightEntry() {
    m_delayMs = 0;
    m_acceptFrom = 0;
}

}  // namespace pictavo
