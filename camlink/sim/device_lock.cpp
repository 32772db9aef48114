#include "sim/device_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace camlink::sim {

std::unique_ptr<DeviceLock> DeviceLock::TryAcquire(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "camlink: emulated camera lock %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DeviceLock>(Key{}, fd);
}

DeviceLock::~DeviceLock() { ::close(fd_); }

std::string LockDirectory() {
    for (const char* name : {"CAMLINK_SIM_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
        const char* dir = std::getenv(name);
        if (dir && *dir) return dir;
    }
    return "/tmp";
}

}  // namespace camlink::sim
