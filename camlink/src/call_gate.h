// The exports take turns: a call runs only once the calls that came before it on other threads
// have returned. A program may call the library from a second thread (a timer thread beside its
// window's thread); without turns such a call would meet the session half changed. The library's
// own threads never wait here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace camlink {

class CallGate {
public:
    using Clock = std::chrono::steady_clock;

    // Waits until the calls that came first have left, in the order the calls came; false when the
    // deadline passed first (no deadline: waits for them, each of which is bounded itself).
    bool Enter(std::optional<Clock::time_point> deadline);
    void Leave();

private:
    struct Waiter {
        Waiter* next = nullptr;
    };
    void Unlink(Waiter& waiter);

    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false;
    Waiter* first_ = nullptr;  // the calls waiting, oldest first; each entry lives on its caller's stack
    Waiter** end_ = &first_;
};

// How long a call waits for the calls before it. CamGetImage: 2000 ms, its longest own wait (an
// on-demand read); a continuous stream's picture still comes within 1000 ms of the call or not at
// all. The other calls: 5000 ms, longer than any single call but CamClose takes. CamClose waits for
// as long as the calls before it take, so that it always closes.
inline constexpr std::chrono::milliseconds kImageCallWait{2000};
inline constexpr std::chrono::milliseconds kOtherCallWait{5000};

// The process's gate; never destroyed, so that a call at exit or at unload still finds it.
CallGate& ExportGate();

// One call's turn: entered on construction, left on destruction.
class CallTurn {
public:
    CallTurn(CallGate& gate, std::optional<CallGate::Clock::time_point> deadline)
        : gate_(gate), entered_(gate.Enter(deadline)) {}
    CallTurn(const CallTurn&) = delete;
    CallTurn& operator=(const CallTurn&) = delete;
    ~CallTurn() {
        if (entered_) gate_.Leave();
    }
    explicit operator bool() const { return entered_; }

private:
    CallGate& gate_;
    bool entered_;
};

}  // namespace camlink
