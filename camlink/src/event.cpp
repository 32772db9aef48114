#include "event.h"

namespace camlink {

void Event::Set() {
    {
        std::lock_guard lock(hub_.mutex);
        signalled_ = true;
    }
    hub_.changed.notify_all();
}

void Event::Reset() {
    std::lock_guard lock(hub_.mutex);
    signalled_ = false;
}

std::optional<size_t> WaitAny(std::initializer_list<Event*> events,
                              std::optional<std::chrono::milliseconds> timeout) {
    if (events.size() == 0) return std::nullopt;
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
    if (!timeout) {
        hub.changed.wait(lock, takeSignalled);
    } else {
        hub.changed.wait_for(lock, *timeout, takeSignalled);
    }
    return found;
}

}  // namespace camlink
