/*
 * Lets one call through at a time, in order of arrival: Enter queues an entry on its own stack and
 * waits until it is first and the gate is free. Leave wakes all waiters, since a single wake-up
 * could reach one that is not first.
 */
#include "call_gate.h"

#include <cstddef>
#include <memory>

namespace camlink {

bool CallGate::Enter(std::optional<Clock::time_point> deadline) {
    std::unique_lock lock(mutex_);
    Waiter me;
    *end_ = &me;
    end_ = &me.next;
    auto myTurn = [&] { return !busy_ && first_ == &me; };
    const bool entered = deadline ? changed_.wait_until(lock, *deadline, myTurn) : (changed_.wait(lock, myTurn), true);
    Unlink(me);
    if (entered) {
        busy_ = true;
    } else {
        changed_.notify_all();  // the call behind this one may be first now
    }
    return entered;
}

void CallGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    changed_.notify_all();
}

void CallGate::Unlink(Waiter& waiter) {
    for (Waiter** at = &first_; *at; at = &(*at)->next) {
        if (*at != &waiter) continue;
        *at = waiter.next;
        // When the last entry goes, end_ must move back, or the next Enter would write into a
        // stack frame that has ended.
        if (end_ == &waiter.next) end_ = at;
        return;
    }
}

namespace {
alignas(CallGate) std::byte gateStorage[sizeof(CallGate)];
}  // namespace

CallGate& ExportGate() {
    static CallGate* const gate = std::construct_at(reinterpret_cast<CallGate*>(gateStorage));
    return *gate;
}

}  // namespace camlink
