/*
 * Opens a video node without blocking, wraps its descriptor in an object that closes it on
 * destruction, and reads a capture node's card name through the same request interface.
 */
#include "usb/webcam/v4l2_device.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace camlink::webcam {
namespace {

class NodeDevice final : public V4l2Device {
public:
    explicit NodeDevice(int fd) : fd_(fd) {}
    ~NodeDevice() override { ::close(fd_); }
    NodeDevice(const NodeDevice&) = delete;
    NodeDevice& operator=(const NodeDevice&) = delete;

    int Ioctl(unsigned long request, void* argument) override {
        int result;
        do result = ::ioctl(fd_, request, argument);
        while (result == -1 && errno == EINTR);
        return result;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<V4l2Device> OpenV4l2Device(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<NodeDevice>(fd);
}

std::string CaptureCardName(V4l2Device& device) {
    v4l2_capability caps{};
    if (device.Ioctl(VIDIOC_QUERYCAP, &caps) != 0) return {};
    // The capabilities field covers the physical device as a whole and device_caps this one node,
    // so a camera's metadata node is not taken for a capture node.
    const uint32_t offered = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(offered & V4L2_CAP_VIDEO_CAPTURE)) return {};
    const char* card = reinterpret_cast<const char*>(caps.card);
    // The length is bounded by the array, so a name without a terminator is not read past its end.
    return std::string(card, strnlen(card, sizeof caps.card));
}

}  // namespace camlink::webcam
