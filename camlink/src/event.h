// Signalling between the caller's thread and the two worker threads: events with automatic or
// manual reset and a wait for any of several with a time-out. The events of a session share one
// mutex, which makes waiting on several of them at once simple; each waiting thread sleeps on its
// own condition variable, registered with the events it waits for, so a Set wakes only the
// threads waiting on that event.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace camlink {

class EventHub {
public:
    std::mutex mutex;
};

enum class ResetMode { Auto, Manual };

namespace detail {
struct WaitLink;
}

class Event {
public:
    Event(EventHub& hub, ResetMode mode) : hub_(hub), mode_(mode) {}
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void Set();
    void Reset();

private:
    friend std::optional<size_t> WaitAny(std::initializer_list<Event*>, std::optional<std::chrono::milliseconds>);
    EventHub& hub_;
    ResetMode mode_;
    bool signalled_ = false;
    detail::WaitLink* waiters_ = nullptr;  // threads now waiting on this event (guarded by the hub)
};

// The most events one wait can name.
inline constexpr size_t kMaxWaitEvents = 4;

// Waits until one of the events (all of one hub) is signalled and returns its position in the
// list; the first signalled one in list order wins, and an automatic-reset event is consumed.
// nullopt after the time-out; no time-out waits for ever; zero only polls.
std::optional<size_t> WaitAny(std::initializer_list<Event*> events,
                              std::optional<std::chrono::milliseconds> timeout);

}  // namespace camlink
