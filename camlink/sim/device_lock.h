// The cross-process hold on an emulated camera: an exclusive flock on a lock file (on Windows the
// lock file opened without sharing), as a real device can be opened by one program at a time.
// Released when destroyed.
#pragma once

#include <memory>
#include <string>

namespace camlink::sim {

class DeviceLock {
    struct Key {};

public:
    // Null when another holder has it (or the lock file cannot be opened: said on stderr).
    static std::unique_ptr<DeviceLock> TryAcquire(const std::string& path);
    DeviceLock(Key, int fd) : fd_(fd) {}
    ~DeviceLock();
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    int fd_;
};

// $CAMLINK_SIM_LOCK_DIR, else $XDG_RUNTIME_DIR, else /tmp (on Windows the temporary folder).
std::string LockDirectory();

}  // namespace camlink::sim
