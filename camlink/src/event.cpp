#include "event.h"

#include <array>
#include <cstdlib>

namespace camlink {
namespace detail {

// One waiting thread's entry in one event's list; lives on the waiter's stack for the wait.
struct WaitLink {
    std::condition_variable* wake = nullptr;
    WaitLink* next = nullptr;
    WaitLink** from = nullptr;  // the pointer that points at this link
};

}  // namespace detail

void Event::Set() {
    std::lock_guard lock(hub_.mutex);
    signalled_ = true;
    for (detail::WaitLink* link = waiters_; link; link = link->next) link->wake->notify_one();
}

void Event::Reset() {
    std::lock_guard lock(hub_.mutex);
    signalled_ = false;
}

std::optional<size_t> WaitAny(std::initializer_list<Event*> events,
                              std::optional<std::chrono::milliseconds> timeout) {
    if (events.size() == 0) return std::nullopt;
    if (events.size() > kMaxWaitEvents) std::abort();  // a fault in the caller, not a run-time condition
    EventHub& hub = (*events.begin())->hub_;
    std::optional<size_t> found;
    auto takeSignalled = [&] {
        size_t index = 0;
        for (Event* event : events) {
            if (event->signalled_) {
                if (event->mode_ == ResetMode::Auto) event->signalled_ = false;
                found = index;
                return true;
            }
            ++index;
        }
        return false;
    };
    std::unique_lock lock(hub.mutex);
    if (takeSignalled() || (timeout && timeout->count() <= 0)) return found;

    // Registered with each event until the wait ends (the hub's mutex guards the lists).
    std::condition_variable wake;
    std::array<detail::WaitLink, kMaxWaitEvents> links;
    size_t count = 0;
    for (Event* event : events) {
        detail::WaitLink& link = links[count++];
        link.wake = &wake;
        link.next = event->waiters_;
        link.from = &event->waiters_;
        if (link.next) link.next->from = &link.next;
        event->waiters_ = &link;
    }
    if (!timeout) {
        wake.wait(lock, takeSignalled);
    } else {
        wake.wait_for(lock, *timeout, takeSignalled);
    }
    for (size_t i = 0; i < count; ++i) {
        detail::WaitLink& link = links[i];
        *link.from = link.next;
        if (link.next) link.next->from = link.from;
    }
    return found;
}

}  // namespace camlink
