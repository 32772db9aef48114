// Window timers by numeric ID over QTimer. A tick calls the owner's handler with the ID; a timer
// keeps ticking at its period until killed, as window timers do.
#pragma once

#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace pictavo {

class DialogTimers {
public:
    explicit DialogTimers(std::function<void(int)> onTick);
    ~DialogTimers();
    DialogTimers(const DialogTimers&) = delete;
    DialogTimers& operator=(const DialogTimers&) = delete;

    void Set(int id, int milliseconds);
    void Kill(int id);
    void KillAll();
    bool IsRunning(int id) const;
    // Period of a running timer; 0 when it is not running.
    int Period(int id) const;

private:
    std::function<void(int)> m_onTick;
    std::map<int, std::unique_ptr<QTimer>> m_timers;
};

}  // namespace pictavo
