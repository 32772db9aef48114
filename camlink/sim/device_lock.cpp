/*
 * Gives one owner at a time an emulated camera by holding a lock file open. TryAcquire opens or
 * creates the file and passes the descriptor to a DeviceLock, whose destructor closes it and so
 * ends the hold. The file itself stays behind, since only the open descriptor counts, not the
 * file's existence.
 */
#include "sim/device_lock.h"

#include "src/environment.h"
#include "usb/camera_in_use.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#ifdef _WIN32
#include <filesystem>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <sys/file.h>
#include <unistd.h>
#endif

namespace camlink::sim {

#ifdef _WIN32
// Windows: the lock file opened without sharing; a second opener is refused while it is held.
std::unique_ptr<DeviceLock> DeviceLock::TryAcquire(const std::string& path) {
    const int fd = ::_sopen(path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY | _O_NOINHERIT, _SH_DENYRW, _S_IREAD | _S_IWRITE);
    if (fd < 0) {
        // A sharing refusal arrives as EACCES, so that code is reported as a camera in use.
        if (errno != EACCES) {
            std::fprintf(stderr, "camlink: emulated camera lock %s: %s\n", path.c_str(), std::strerror(errno));
        } else {
            std::fputs(usb::kCameraInUseMessage, stderr);
        }
        return nullptr;
    }
    return std::make_unique<DeviceLock>(Key{}, fd);
}
#else
std::unique_ptr<DeviceLock> DeviceLock::TryAcquire(const std::string& path) {
    // The lock belongs to the open file, not the process: without O_CLOEXEC a program started from
    // here could inherit the descriptor and keep the camera held after this owner closes it.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "camlink: emulated camera lock %s: %s\n", path.c_str(), std::strerror(errno));
        return nullptr;
    }
    // LOCK_NB makes a held lock fail at once instead of blocking the caller.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) std::fputs(usb::kCameraInUseMessage, stderr);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DeviceLock>(Key{}, fd);
}
#endif

DeviceLock::~DeviceLock() { ::close(fd_); }

std::string LockDirectory() {
    for (const char* name : {"CAMLINK_SIM_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
        if (std::string dir = EnvironmentText(name); !dir.empty()) return dir;
    }
#ifdef _WIN32
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    if (!error) return temp.string();
#endif
    return "/tmp";
}

}  // namespace camlink::sim
