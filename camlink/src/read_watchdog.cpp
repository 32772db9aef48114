/*
 * Runs a thread that sleeps until a deadline passes, then calls the abort function repeatedly
 * until the deadline is cleared. Arm and Disarm set and clear it around a read; Start and Stop
 * bound the thread's life. One mutex guards the deadline and both flags, and one condition
 * variable wakes the watcher as well as a waiting Disarm.
 */
#include "read_watchdog.h"

#include <system_error>

#include "thread_end.h"

namespace camlink {
namespace {

// The pace of repeated aborts while the read has not yet returned.
constexpr std::chrono::milliseconds kAbortRepeat{5};

}  // namespace

int ReadWatchdog::Start(std::function<void()> abort) {
    // Assigning to a still joinable std::thread would terminate the process.
    Stop();
    abort_ = std::move(abort);
    quit_ = false;
    try {
        thread_ = std::thread(&ReadWatchdog::Run, this);
    } catch (const std::system_error&) {
        return 1;
    }
    return 0;
}

void ReadWatchdog::Stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (UnloadingLibrary()) {
        LeaveThreadToPark(thread_);
    } else {
        thread_.join();
    }
}

void ReadWatchdog::Arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = Clock::now() + limit;
    }
    changed_.notify_all();
}

void ReadWatchdog::Disarm() {
    std::unique_lock lock(mutex_);
    deadline_.reset();
    changed_.notify_all();
    changed_.wait(lock, [this] { return !aborting_; });
}

void ReadWatchdog::Run() {
    NameThisThread("camlink-watch");
    Watch();
    EndThreadIfUnloading();
}

void ReadWatchdog::Watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!deadline_) {
            changed_.wait(lock);
        } else if (Clock::now() < *deadline_) {
            changed_.wait_until(lock, *deadline_);
        } else {
            aborting_ = true;
            // Unlocked so that Arm and Stop are not held up by the abort; aborting_ keeps Disarm
            // waiting meanwhile.
            lock.unlock();
            abort_();
            lock.lock();
            aborting_ = false;
            changed_.notify_all();
            if (deadline_ && !quit_) changed_.wait_for(lock, kAbortRepeat);
        }
    }
}

}  // namespace camlink
