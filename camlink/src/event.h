// Signalling between the caller's thread and the two worker threads: events with automatic or
// manual reset and a wait for any of several with a time-out. All events of a session share one
// mutex and condition variable, which makes waiting on several of them at once simple.
#pragma once

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <optional>

namespace camlink {

class EventHub {
public:
    std::mutex mutex;
    std::condition_variable changed;
};

enum class ResetMode { Auto, Manual };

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
};

// Waits until one of the events (all of one hub) is signalled and returns its position in the
// list; the first signalled one in list order wins, and an automatic-reset event is consumed.
// nullopt after the time-out; no time-out waits for ever; zero only polls.
std::optional<size_t> WaitAny(std::initializer_list<Event*> events,
                              std::optional<std::chrono::milliseconds> timeout);

}  // namespace camlink
