#include "platform/DialogTimers.h"

#include "platform/WindowMessages.h"

#include <QTimer>

namespace pictavo {

DialogTimers::DialogTimers(std::function<void(int)> onTick) : m_onTick(std::move(onTick)) {}

DialogTimers::~DialogTimers() = default;

void DialogTimers::Set(int id, int milliseconds) {
    auto& timer = m_timers[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
            // A tick while a window message waits for its reply is left out, as a window timer's
            // is: the timer keeps running and ticks again once the sender has its answer.
            if (!WaitingForReply()) m_onTick(id);
        });
    }
    timer->start(milliseconds);
}

void DialogTimers::Kill(int id) {
    // The QTimer object stays: a tick handler may be killing its own timer while it runs.
    if (auto it = m_timers.find(id); it != m_timers.end()) it->second->stop();
}

void DialogTimers::KillAll() {
    for (auto& [id, timer] : m_timers) timer->stop();
}

bool DialogTimers::IsRunning(int id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second->isActive();
}

int DialogTimers::Period(int id) const {
    return IsRunning(id) ? m_timers.at(id)->interval() : 0;
}

}  // namespace pictavo
