// Bounds a blocking frame read on the caller's thread. While armed past its time limit, a thread
// of its own aborts the read, again and again until the read has returned and the caller disarms
// it: an abort that comes just before the read begins would otherwise be lost.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace camlink {

class ReadWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    ReadWatchdog() = default;
    ReadWatchdog(const ReadWatchdog&) = delete;
    ReadWatchdog& operator=(const ReadWatchdog&) = delete;
    ~ReadWatchdog() { Stop(); }

    // Starts the watching thread with what aborts the read; 1 when the thread cannot be created.
    int Start(std::function<void()> abort);
    // Ends the thread; a no-op when none runs.
    void Stop();

    void Arm(std::chrono::milliseconds limit);
    // Returns once no abort is in progress any more, so that none reaches a later read.
    void Disarm();

private:
    void Run();
    void Watch();

    std::function<void()> abort_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> deadline_;
    bool aborting_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace camlink
